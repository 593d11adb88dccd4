// The IDL compiler (tools/idlc.py): what it writes for a small file, and how it reports errors,
// with the file and the line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Gives each test a fresh directory for its input and output. Write puts an IDL file there, Run
// compiles it to fixed output names in the same directory, and Read fetches what was written. A
// second Run in one test overwrites the output of the first.
class IdlcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char tmpl[] = "/tmp/qx-idlc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the compiler can read it. An existing file of that name is replaced.
    std::ofstream(path) << text;
    return path;
  }

  // Runs the compiler; gives its exit status and what it wrote to stderr.
  int Run(const std::string& idl, std::string* output, bool typeinfo = false) {
    // The single quotes keep each path one word for the shell, even with spaces in it.
    std::string cmd = std::string("'") + QX_PYTHON_PATH + "' '" + QX_IDLC_PATH + "' '" + idl + "' --header '" + dir_ +
                      "/out_i.h'";
    if (typeinfo) cmd += " --typeinfo '" + dir_ + "/out_typeinfo.cpp'";
    // popen reads only standard output, so the error messages are sent into the same pipe.
    cmd += " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    // -1 cannot be confused with an exit status, which lies between 0 and 255. It also stands for
    // a compiler ended by a signal.
    if (!p) return -1;
    output->clear();
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) output->append(buf, n);
    // The output was read to its end first, so the compiler cannot be stuck on a full pipe while
    // pclose waits for it.
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A file that does not exist reads as an empty text, so a missing output shows up as a failed
  // search.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
};

// One small library that uses many features at once. SmallKindEnum mixes an explicit value, a
// counted one and an expression: skOne follows 0 and is 1, and 0x10 | 1 is 17. Name is declared
// twice, as get and put, Kind has no id, and ILater is declared but never defined.
const char kValid[] = R"(// a small library
[uuid(0D5B8A61-7E2C-4F93-A0B4-C6E1D9F27358), version(1.2), helpstring("Small")]
library SmallLib
{
    typedef [uuid(3E9A0C14-B6D2-48F7-9153-A2C8E4F60B79)]
    enum SmallKindEnum { skNone = 0, skOne, skMany = 0x10 | 1 } SmallKindEnum;

    [object, uuid(81C4F2A7-3D90-4B6E-A5F1-0E7D2B9C4863), dual]
    interface ISmall : IDispatch
    {
        [propget, id(1), helpstring("The name")] HRESULT Name([out, retval] BSTR* pVal);
        [propput, id(1)] HRESULT Name([in] BSTR newVal);
        [id(2)] HRESULT Go([in, optional, defaultvalue(-1)] VARIANT_BOOL deep, [out, retval] ISmall** ppVal);
        HRESULT Kind([in] SmallKindEnum kind, [in] SAFEARRAY(BSTR) texts, [in] unsigned long n);
    };

    interface ILater;

    [uuid(C7A2E095-1F4B-4D38-8E6C-5B90A3D71F24), noncreatable]
    coclass Small { [default] interface ISmall; interface ILater; };
};
)";

TEST_F(IdlcTest, WritesInterfacesEnumsAndIdentifiers) {
  std::string out;
  ASSERT_EQ(Run(Write("small.idl", kValid), &out, true), 0) << out;
  // A successful run prints nothing, not even a warning.
  EXPECT_EQ(out, "");
  const std::string h = Read("out_i.h");
  // Pieces the header must contain, in any order. The get and put of Name become get_Name and
  // put_Name, SAFEARRAY(BSTR) becomes a plain SAFEARRAY*, and unsigned long becomes ULONG. ILater
  // gets only a declaration. The block for ISmall is one string, so the order of its methods,
  // which fixes the vtable, is checked as well.
  const char* expected[] = {
      "QX_INTERFACE ILater;",
      "enum SmallKindEnum : LONG {",
      "  skOne = 1,",
      "  skMany = 17,",
      "inline constexpr GUID LIBID_SmallLib = {0x0D5B8A61, 0x7E2C, 0x4F93, {0xA0, 0xB4, 0xC6, 0xE1, 0xD9, 0xF2, 0x73, "
      "0x58}};",
      "inline constexpr IID IID_ISmall = {0x81C4F2A7,",
      "inline constexpr CLSID CLSID_Small = {0xC7A2E095,",
      "QX_INTERFACE ISmall : public IDispatch {\n"
      "  STDMETHOD(get_Name)(BSTR* pVal) PURE;\n"
      "  STDMETHOD(put_Name)(BSTR newVal) PURE;\n"
      "  STDMETHOD(Go)(VARIANT_BOOL deep, ISmall** ppVal) PURE;\n"
      "  STDMETHOD(Kind)(SmallKindEnum kind, SAFEARRAY* texts, ULONG n) PURE;\n"
      "};\n"
      "QX_DECLARE_IID(ISmall, IID_ISmall)",
  };
  for (const char* e : expected) EXPECT_NE(h.find(e), std::string::npos) << e << "\nin:\n" << h;

  const std::string ti = Read("out_typeinfo.cpp");
  // The default -1 of the VARIANT_BOOL parameter is stored as a VT_I4 value, next to the
  // parameter's own type VT_BOOL. Version 1.2 is split into 1 and 2.
  const char* typeinfo[] = {
      "const typelib::Library kTypeLib_SmallLib = {",
      "u\"SmallLib\", &LIBID_SmallLib, 1, 2, 0,",
      "{u\"deep\", static_cast<VARTYPE>(VT_BOOL), static_cast<USHORT>(PARAMFLAG_FIN | PARAMFLAG_FOPT | "
      "PARAMFLAG_FHASDEFAULT), false, nullptr, u\"VARIANT_BOOL\", {VT_I4, -1, 0.0, nullptr}}",
      "{u\"Kind\", static_cast<MEMBERID>(1610743811), INVOKE_FUNC,",  // 0x60020003: no id, fourth member
      "u\"Name\", static_cast<MEMBERID>(1), INVOKE_PROPERTYGET, 0, 7, u\"The name\"",
      "{u\"ILater\", nullptr, 0}",
  };
  for (const char* e : typeinfo) EXPECT_NE(ti.find(e), std::string::npos) << e;
}

TEST_F(IdlcTest, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* message;
  };
  const std::string head = "[uuid(0D5B8A61-7E2C-4F93-A0B4-C6E1D9F27358)] library L {\n";  // line 1
  const std::string itf = "[object, uuid(81C4F2A7-3D90-4B6E-A5F1-0E7D2B9C4863), dual] interface I : IDispatch {\n";
  const Case cases[] = {
      {"missing semicolon", head + itf + "  HRESULT A()\n  HRESULT B();\n}; };\n", 4, "expected ';'"},
      {"unknown type", head + itf + "  HRESULT A([in] Gadget* g);\n}; };\n", 3, "unknown type 'Gadget'"},
      {"malformed uuid", "[object, uuid(81C4F2A7-3D90-4B6E-A5F1)]\ninterface I : IUnknown { };\n", 1,
       "malformed uuid"},
      {"attribute of another kind", head + itf + "  [id(1), noncreatable] HRESULT A();\n}; };\n", 3,
       "attribute 'noncreatable' is not allowed on a method"},
      {"retval not last", head + itf + "\n  HRESULT A([out, retval] long* p, [in] long q);\n}; };\n", 4,
       "the retval parameter must be the last"},
      {"dual on IUnknown", head + "\n[object, uuid(81C4F2A7-3D90-4B6E-A5F1-0E7D2B9C4863), dual]\ninterface J : IUnknown { };\n};\n",
       4, "must derive from IDispatch"},
      {"unterminated string", head + itf + "  [helpstring(\"open] HRESULT A();\n}; };\n", 3, "newline in string"},
      {"optional without default", head + itf + "  HRESULT A([in, optional] long n);\n}; };\n", 3,
       "must be a VARIANT or have a defaultvalue"},
      {"uuid used twice",
       head + itf + "};\n[object, uuid(81C4F2A7-3D90-4B6E-A5F1-0E7D2B9C4863)] interface J : IUnknown { };\n};\n", 4,
       "uuid of J is already used by I"},
      {"end of file in a library", head + itf + "};\n", 4, "missing '}' at the end of the library"},
      {"unknown base", "[object, uuid(81C4F2A7-3D90-4B6E-A5F1-0E7D2B9C4863)]\ninterface I : IBase { };\n", 2,
       "unknown base interface 'IBase'"},
      {"preprocessor", "#include \"x.h\"\n", 1, "preprocessor directive not supported"},
      {"borrowed result that is no VARIANT",
       head + itf + "  [custom(72AE4AA0-A25F-4EC9-8929-DA4CCF3008CF, 1)]\n  HRESULT A([out, retval] BSTR* p);\n}; };\n", 4,
       "a borrowed result must be an [out, retval] VARIANT*"},
  };
  for (const Case& c : cases) {
    const std::string path = Write("bad.idl", c.text);
    std::string out;
    EXPECT_EQ(Run(path, &out), 1) << c.what;
    const std::string where = path + ":" + std::to_string(c.line) + ": error: ";
    // Searching backwards from position 0 can match only at the start, so the location must be the
    // first thing printed.
    EXPECT_EQ(out.rfind(where, 0), 0u) << c.what << ": " << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
  }
}

TEST_F(IdlcTest, ErrorInAnImportedFileNamesThatFile) {
  const std::string base = Write("base.idl",
                                 "// base\n"
                                 "[object, uuid(81C4F2A7-3D90-4B6E-A5F1-0E7D2B9C4863)]\n"
                                 "interface IBase : IUnknown { HRESULT A([in] float* f, [in] Widget w); };\n");
  // The import gives only a file name and Run sets no working directory, so the name must be
  // resolved against the folder of the importing file.
  const std::string top = Write("top.idl", "import \"base.idl\";\n");
  std::string out;
  EXPECT_EQ(Run(top, &out), 1);
  EXPECT_EQ(out.rfind(base + ":3: error: unknown type 'Widget'", 0), 0u) << out;

  // Fixed, the importing file's header includes the imported one's.
  Write("base.idl",
        "[object, uuid(81C4F2A7-3D90-4B6E-A5F1-0E7D2B9C4863)]\n"
        "interface IBase : IUnknown { HRESULT A([in] float* f); };\n");
  Write("top.idl",
        "import \"base.idl\";\n"
        "[object, uuid(3E9A0C14-B6D2-48F7-9153-A2C8E4F60B79)]\n"
        "interface ITop : IBase { HRESULT B([in] IBase* b); };\n");
  ASSERT_EQ(Run(top, &out), 0) << out;
  const std::string h = Read("out_i.h");
  EXPECT_NE(h.find("#include \"base_i.h\""), std::string::npos) << h;
  EXPECT_NE(h.find("QX_INTERFACE ITop : public IBase {"), std::string::npos) << h;
  // The base interface must not be defined again here, since the included header already defines
  // it.
  EXPECT_EQ(h.find("QX_INTERFACE IBase : public"), std::string::npos) << h;
}

}  // namespace
