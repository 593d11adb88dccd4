/*
 * Drives the COM stream functions SHCreateMemStream and SHCreateStreamOnFileEx through the IStream
 * interface they hand back. The memory test is one long sequence on a single stream, so each step
 * depends on the bytes and the position left by the one before. The file tests work in the
 * temporary folder of the fixture's registry and check access modes, creation flags and error
 * codes. Both read back through ReadAll, which also checks the status of each read, because memory
 * and file streams answer a short read differently.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "com/com.h"
#include "support/temp_registry.h"

namespace {

// Seek takes its distance as a LARGE_INTEGER by value, so this lets a call pass a plain signed
// number.
LARGE_INTEGER Offset(LONGLONG v) {
  LARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}

// Reads to the end in small steps; a short read answers shortRead (S_FALSE for memory streams).
std::string ReadAll(IStream* s, HRESULT shortRead = S_FALSE) {
  std::string out;
  // Seven bytes make longer contents span several reads: 11 bytes arrive as 7 and then 4. A length
  // that is an exact multiple of 7 ends with one more read of 0 bytes, which must also answer
  // shortRead.
  char buf[7];
  ULONG got = 0;
  do {
    HRESULT hr = s->Read(buf, sizeof buf, &got);
    EXPECT_EQ(hr, got == sizeof buf ? S_OK : shortRead);
    out.append(buf, got);
  } while (got == sizeof buf);
  return out;
}

TEST(MemStream, ReadsWritesSeeksAndGrows) {
  const BYTE init[] = {'a', 'b', 'c'};
  IStream* s = SHCreateMemStream(init, sizeof init);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ReadAll(s), "abc");

  ULONG written = 0;
  // ReadAll left the position at 3, the end of "abc", so this write appends and the stream now
  // holds 8 bytes.
  ASSERT_EQ(s->Write("defgh", 5, &written), S_OK);
  EXPECT_EQ(written, 5u);
  ULARGE_INTEGER pos;
  // Two bytes back from the end of 8 gives position 6, where "gh" starts.
  ASSERT_EQ(s->Seek(Offset(-2), STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 6u);
  EXPECT_EQ(ReadAll(s), "gh");
  EXPECT_EQ(s->Seek(Offset(-1), STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);

  // Writing past the end fills the gap with zeros.
  ASSERT_EQ(s->Seek(Offset(10), STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 11u);
  s->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  // The explicit length is needed because the literal contains NULs: 8 letters, 2 zeros for
  // positions 8 and 9, and the mark at 10 make 11.
  EXPECT_EQ(ReadAll(s), std::string("abcdefgh\0\0!", 11));

  ULARGE_INTEGER size;
  size.QuadPart = 2;
  ASSERT_EQ(s->SetSize(size), S_OK);
  s->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(ReadAll(s), "ab");

  // A clone shares the bytes and keeps its own position.
  IStream* clone = nullptr;
  ASSERT_EQ(s->Clone(&clone), S_OK);
  s->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  // The write comes after Clone, so a clone with its own copy of the bytes would still read "ab".
  s->Write("XY", 2, nullptr);
  clone->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(ReadAll(clone), "XY");
  clone->Release();

  // CopyTo another stream.
  IStream* other = SHCreateMemStream(nullptr, 0);
  s->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER all, read, put;
  // The largest possible count asks for everything, and the copy ends where the source ends, after
  // 2 bytes.
  all.QuadPart = ~0ULL;
  ASSERT_EQ(s->CopyTo(other, all, &read, &put), S_OK);
  EXPECT_EQ(read.QuadPart, 2u);
  EXPECT_EQ(put.QuadPart, 2u);
  other->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(ReadAll(other), "XY");
  other->Release();

  IUnknown* unk = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&unk)), S_OK);
  unk->Release();
  s->Release();
}

class FileStreamTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return registry_.folder() + "/" + name; }
  // Widens byte by byte, which is right only for ASCII paths.
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  quodex::test::TempRegistry registry_;  // its folder is a fresh temporary folder
};

TEST_F(FileStreamTest, CreatesWritesAndReadsBack) {
  const std::string path = Path("out.xml");
  IStream* s = nullptr;
  ASSERT_EQ(SHCreateStreamOnFileEx(Wide(path).c_str(), STGM_WRITE | STGM_CREATE, FILE_ATTRIBUTE_NORMAL, TRUE, nullptr,
                                   &s),
            S_OK);
  ASSERT_EQ(s->Write("<a/>", 4, nullptr), S_OK);
  char c;
  ULONG got = 1;
  EXPECT_EQ(s->Read(&c, 1, &got), STG_E_ACCESSDENIED);
  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  // Stat gives the last part of the path, not the full path, in a string the caller must free with
  // CoTaskMemFree.
  EXPECT_EQ(std::u16string(st.pwcsName), u"out.xml");
  EXPECT_EQ(st.cbSize.QuadPart, 4u);
  CoTaskMemFree(st.pwcsName);
  s->Release();

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "<a/>");

  ASSERT_EQ(SHCreateStreamOnFileEx(Wide(path).c_str(), STGM_READ, 0, FALSE, nullptr, &s), S_OK);
  // A file stream answers S_OK even when it delivers fewer bytes than asked for.
  EXPECT_EQ(ReadAll(s, S_OK), "<a/>");
  EXPECT_EQ(s->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
  s->Release();

  // STGM_CREATE truncates an existing file.
  ASSERT_EQ(SHCreateStreamOnFileEx(Wide(path).c_str(), STGM_READWRITE | STGM_CREATE, 0, FALSE, nullptr, &s), S_OK);
  EXPECT_EQ(ReadAll(s, S_OK), "");
  s->Release();
}

TEST_F(FileStreamTest, OpenAndCreateRules) {
  const std::u16string missing = Wide(Path("missing.xml"));
  // Starts as a non-null value so that the check below proves a failed open clears the pointer.
  IStream* s = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(SHCreateStreamOnFileEx(missing.c_str(), STGM_READ, 0, FALSE, nullptr, &s),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(s, nullptr);
  // A missing folder gives the same code as a missing file.
  EXPECT_EQ(SHCreateStreamOnFileEx(Wide(Path("no/such/folder.xml")).c_str(), STGM_READ, 0, FALSE, nullptr, &s),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  // fCreate without STGM_CREATE makes a new file and refuses an existing one.
  ASSERT_EQ(SHCreateStreamOnFileEx(missing.c_str(), STGM_WRITE, 0, TRUE, nullptr, &s), S_OK);
  s->Release();
  // The same call succeeded a moment ago; the file it made is what refuses this one.
  EXPECT_EQ(SHCreateStreamOnFileEx(missing.c_str(), STGM_WRITE, 0, TRUE, nullptr, &s),
            HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  EXPECT_EQ(SHCreateStreamOnFileEx(Wide(registry_.folder()).c_str(), STGM_READ, 0, FALSE, nullptr, &s),
            E_ACCESSDENIED);
  EXPECT_EQ(SHCreateStreamOnFileEx(nullptr, STGM_READ, 0, FALSE, nullptr, &s), E_INVALIDARG);
}

}  // namespace
