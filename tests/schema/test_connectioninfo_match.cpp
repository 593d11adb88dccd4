// IsMatch: the rules of every kind in both modes, the bags it reads and makes, its failures, and
// a script client's call without the optional mode.
#include <optional>
#include <vector>

#include "support/dispatch_call.h"
#include "test_schema_support.h"

namespace schematest {
namespace {

using Attrs = std::vector<std::pair<const char16_t*, const char16_t*>>;

// A table describes pairs of infos as plain data, and the fixture turns each pair into real
// objects and asks IsMatch for the complete and the partial answer. The whole table runs twice,
// first with the library's own nested logon bags and then with ForeignBag objects, and must give
// the same answers. The remaining tests build their infos by hand, because they depend on which
// bags exist at the moment of the call, on a read that fails, or on a call through IDispatch.
struct Side {
  TvConnectionInfoKindEnum kind;
  Attrs attributes;
  // Without a value no nested bag is put at all, which differs from an empty list, for which Make
  // would put an empty bag.
  std::optional<Attrs> logon = std::nullopt;  // a nested "QE_LogonProperties" bag
};

// IsMatch is called on mine with theirs as its argument. The rows are not symmetric by themselves,
// so where the direction matters a second row has the sides exchanged.
struct MatchCase {
  const char* what;
  Side mine;
  Side theirs;
  bool complete;  // the answer with complete matching
  bool partial;   // the answer with partial matching
};

constexpr auto kSQL = tvConnectionInfoKindSQL;
constexpr auto kTVQE = tvConnectionInfoKindTVQE;
constexpr auto kUnknown = tvConnectionInfoKindUnknown;

// This list and the next must stay above kCases, which copies them while it is initialized;
// objects in one source file are initialized in the order of their definitions.
const Attrs kSqlServer = {{u"Server Type", u"ODBC"}, {u"Server Name", u"srv"}, {u"Database Name", u"sales"}};
// The same three identity values as in kSqlServer, under the names that the TVQE kind uses and in
// other case. The rows that match SQL against TVQE rely on this pairing.
const Attrs kTvqeServer = {{u"QE_DatabaseType", u"odbc"}, {u"QE_ServerDescription", u"SRV"}, {u"QE_DatabaseName", u"Sales"}};

// The base is taken by value, so the shared constants stay as they are. With(kSqlServer, one DLL
// entry) gives a list of four attributes.
Attrs With(Attrs base, std::initializer_list<std::pair<const char16_t*, const char16_t*>> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// For SQL, an absent server name is accepted in both modes, while one of length 0 is accepted only
// partially. A DLL name starting with lower-case p2 matches its pd form in any case, so
// p2sodbc.dll matches PDSODBC.DLL, but P2sodbc.dll does not match pdsodbc.dll. P2ABC.DLL still
// matches p2abc.dll, as the names differ only in case. The rules do not carry over between kinds:
// an empty URI fails in both modes for MetaData, and an empty database type passes in both for
// TVQE.
const MatchCase kCases[] = {
    {"SQL, same server in other case", {kSQL, kSqlServer}, {kSQL, {{u"server type", u"odbc"}, {u"SERVER NAME", u"SRV"}, {u"Database Name", u"SALES"}}}, true, true},
    {"SQL, server name absent on one side", {kSQL, kSqlServer}, {kSQL, {{u"Server Type", u"ODBC"}, {u"Database Name", u"sales"}}}, true, true},
    {"SQL, server name of length 0 on one side", {kSQL, kSqlServer}, {kSQL, With({{u"Server Name", u""}}, {{u"Server Type", u"ODBC"}, {u"Database Name", u"sales"}})}, false, true},
    {"SQL, other server", {kSQL, kSqlServer}, {kSQL, {{u"Server Type", u"ODBC"}, {u"Server Name", u"other"}, {u"Database Name", u"sales"}}}, false, false},
    {"SQL, p2 against pd", {kSQL, With(kSqlServer, {{u"Database DLL", u"p2sodbc.dll"}})}, {kSQL, With(kSqlServer, {{u"Database DLL", u"pdsodbc.dll"}})}, true, true},
    {"SQL, p2 against PD", {kSQL, With(kSqlServer, {{u"Database DLL", u"p2sodbc.dll"}})}, {kSQL, With(kSqlServer, {{u"Database DLL", u"PDSODBC.DLL"}})}, true, true},
    {"SQL, P2 against pd", {kSQL, With(kSqlServer, {{u"Database DLL", u"P2sodbc.dll"}})}, {kSQL, With(kSqlServer, {{u"Database DLL", u"pdsodbc.dll"}})}, false, false},
    {"SQL, P2 against p2 (the same name)", {kSQL, With(kSqlServer, {{u"Database DLL", u"P2ABC.DLL"}})}, {kSQL, With(kSqlServer, {{u"Database DLL", u"p2abc.dll"}})}, true, true},
    {"SQL, DLL of length 0 on one side", {kSQL, With(kSqlServer, {{u"Database DLL", u""}})}, {kSQL, With(kSqlServer, {{u"Database DLL", u"pdsodbc.dll"}})}, false, true},
    {"Query, URI in other case", {tvConnectionInfoKindQuery, {{u"URI", u"file:///a/Q.qry"}}}, {tvConnectionInfoKindQuery, {{u"URI", u"FILE:///A/q.QRY"}}}, true, true},
    {"Query, other URI", {tvConnectionInfoKindQuery, {{u"URI", u"file:///a"}}}, {tvConnectionInfoKindQuery, {{u"URI", u"file:///b"}}}, false, false},
    {"MetaData, URI of length 0 on one side", {tvConnectionInfoKindMetaData, {{u"URI", u""}}}, {tvConnectionInfoKindMetaData, {{u"URI", u"x"}}}, false, false},
    {"DBFile, p2 URI and same DLL", {tvConnectionInfoKindDBFile, {{u"URI", u"p2bank.mdb"}, {u"Database DLL", u"a.dll"}}}, {tvConnectionInfoKindDBFile, {{u"URI", u"pdbank.mdb"}, {u"Database DLL", u"A.DLL"}}}, true, true},
    {"DBFile, other DLL", {tvConnectionInfoKindDBFile, {{u"URI", u"bank.mdb"}, {u"Database DLL", u"a.dll"}}}, {tvConnectionInfoKindDBFile, {{u"URI", u"bank.mdb"}, {u"Database DLL", u"b.dll"}}}, false, false},
    {"SQL against TVQE, same identity", {kSQL, kSqlServer}, {kTVQE, kTvqeServer}, false, true},
    {"TVQE against SQL, empty identity text", {kTVQE, {{u"QE_DatabaseType", u"odbc"}, {u"QE_ServerDescription", u""}, {u"QE_DatabaseName", u"sales"}}}, {kSQL, kSqlServer}, false, true},
    {"SQL against TVQE, other database", {kSQL, kSqlServer}, {kTVQE, {{u"QE_DatabaseType", u"odbc"}, {u"QE_ServerDescription", u"srv"}, {u"QE_DatabaseName", u"hr"}}}, false, false},
    {"Unknown against Unknown", {kUnknown, {}}, {kUnknown, {}}, false, false},
    {"Unknown against SQL", {kUnknown, {}}, {kSQL, kSqlServer}, false, true},
    {"OLAP against Unknown", {tvConnectionInfoKindOLAP, {{u"Server Name", u"cube"}}}, {kUnknown, {}}, false, true},
    {"Query against MetaData", {tvConnectionInfoKindQuery, {{u"URI", u"x"}}}, {tvConnectionInfoKindMetaData, {{u"URI", u"x"}}}, false, false},
    {"TVQE, DLL of length 0 on one side", {kTVQE, With(kTvqeServer, {{u"Database DLL", u""}})}, {kTVQE, With(kTvqeServer, {{u"Database DLL", u"crdb_odbc.dll"}})}, false, true},
    {"TVQE, database type of length 0 on one side", {kTVQE, {{u"QE_DatabaseType", u""}}}, {kTVQE, {{u"QE_DatabaseType", u"odbc"}}}, true, true},
    {"TVQE, other server", {kTVQE, kTvqeServer}, {kTVQE, {{u"QE_ServerDescription", u"other"}}}, false, false},
    {"TVQE, logon properties on one side only", {kTVQE, kTvqeServer, Attrs{{u"User ID", u"sa"}}}, {kTVQE, kTvqeServer}, false, true},
    {"TVQE, logon properties on the other side only", {kTVQE, kTvqeServer}, {kTVQE, kTvqeServer, Attrs{{u"User ID", u"sa"}}}, false, true},
    {"TVQE, equal logon properties", {kTVQE, kTvqeServer, Attrs{{u"User ID", u"sa"}, {u"Port", u"1433"}}}, {kTVQE, kTvqeServer, Attrs{{u"port", u"1433"}, {u"User ID", u"sa"}}}, true, true},
    {"TVQE, logon differing in Integrated Security", {kTVQE, kTvqeServer, Attrs{{u"User ID", u"sa"}, {u"Integrated Security", u"true"}}}, {kTVQE, kTvqeServer, Attrs{{u"User ID", u"sa"}, {u"integrated security", u"false"}}}, false, true},
    {"TVQE, logon differing in Trusted_Connection", {kTVQE, kTvqeServer, Attrs{{u"Trusted_Connection", u"yes"}}}, {kTVQE, kTvqeServer, Attrs{{u"Trusted_Connection", u"no"}}}, false, true},
    {"TVQE, logon with a shared property unequal", {kTVQE, kTvqeServer, Attrs{{u"User ID", u"sa"}}}, {kTVQE, kTvqeServer, Attrs{{u"User ID", u"SA"}}}, false, false},
    {"TVQE, logon with a property on one side", {kTVQE, kTvqeServer, Attrs{{u"User ID", u"sa"}}}, {kTVQE, kTvqeServer, Attrs{{u"User ID", u"sa"}, {u"Port", u"1"}}}, false, true},
    {"OLAP, connection string of length 0 on one side", {tvConnectionInfoKindOLAP, {{u"Connection String", u""}}}, {tvConnectionInfoKindOLAP, {{u"Connection String", u"Provider=x"}}}, false, true},
    {"OLAP, other database", {tvConnectionInfoKindOLAP, {{u"Database Name", u"a"}}}, {tvConnectionInfoKindOLAP, {{u"Database Name", u"b"}}}, false, false},
    {"Veltrum, same attributes", {tvConnectionInfoKindVeltrum, kSqlServer}, {tvConnectionInfoKindVeltrum, kSqlServer}, false, false},
    {"a kind outside the enumeration", {static_cast<TvConnectionInfoKindEnum>(42), kSqlServer}, {static_cast<TvConnectionInfoKindEnum>(42), kSqlServer}, false, false},
};

// A property bag of another implementation, as far as the library can tell: an object that
// aggregates a PropertyBag and answers IUnknown, IDispatch and IVDMPropertyBag only.
class ForeignBag final : public IUnknown {
 public:
  static CComPtr<IVDMPropertyBag> Make() {
    // The count starts at zero and this pointer takes the first reference. It must be held before
    // the inner object is created, or a passing AddRef and Release during creation would delete
    // the outer one.
    CComPtr<IUnknown> outer(new ForeignBag);
    CComPtr<IVDMPropertyBag> bag;
    ForeignBag* self = static_cast<ForeignBag*>(outer.p);
    // COM requires IID_IUnknown when an outer object is passed. The pointer returned is the inner
    // object's own IUnknown, which does not delegate to the outer.
    if (::CoCreateInstance(CLSID_PropertyBag, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                           reinterpret_cast<void**>(&self->m_inner)) == S_OK)
      bag = As<IVDMPropertyBag>(outer);
    // The interface handed out counts its references on the outer object, so the bag keeps the
    // whole pair alive after the local pointer is gone. If the creation failed, the result is null
    // and callers have to check it.
    return bag;
  }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // The outer object answers with its own IUnknown, because COM identity is decided by that
    // pointer and it must be the same however it is asked for.
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // There is no AddRef on this path: the inner object's QueryInterface already counts the new
    // reference, and through delegation that count lands on this object. Until the creation has
    // filled m_inner, the request is refused.
    if (m_inner && (IsEqualIID(riid, IID_IVDMPropertyBag) || IsEqualIID(riid, IID_IDispatch)))
      return m_inner->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
  STDMETHOD_(ULONG, Release)() override {
    // The count is copied because the member no longer exists once the object is deleted.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 private:
  ForeignBag() = default;
  ~ForeignBag() {
    m_refs = 1;  // the inner object's release must not bring the outer back to zero
    m_inner.Release();
  }
  ULONG m_refs = 0;
  // This has to be the inner object's own IUnknown. A release through one of its other interfaces
  // would go to the outer object and never free the inner one.
  CComPtr<IUnknown> m_inner;
};

class ConnectionInfoMatchTest : public SchemaTest {
 protected:
  bool m_foreignLogons = false;  // the logon bags made by Make are ForeignBags

  // Attributes is read even when the side lists none, so an info from Make has a bag from the
  // start. Tests about bags that were never made must create their infos directly.
  CComPtr<IVDMConnectionInfo> Make(const Side& side) {
    CComPtr<IVDMConnectionInfo> info = Create<IVDMConnectionInfo>(CLSID_ConnectionInfo);
    EXPECT_EQ(info->put_Kind(side.kind), S_OK);
    CComPtr<IVDMPropertyBag> bag;
    EXPECT_EQ(info->get_Attributes(&bag), S_OK);
    for (const auto& [name, value] : side.attributes)
      EXPECT_EQ(bag->put_StringValue(CComBSTR(name), CComBSTR(value)), S_OK);
    if (side.logon) {
      CComPtr<IVDMPropertyBag> logon =
          m_foreignLogons ? ForeignBag::Make() : Create<IVDMPropertyBag>(CLSID_PropertyBag);
      EXPECT_TRUE(logon);
      // A failed EXPECT does not end the function, so this return keeps the loop below from using
      // a null pointer.
      if (!logon) return info;
      for (const auto& [name, value] : *side.logon)
        EXPECT_EQ(logon->put_StringValue(CComBSTR(name), CComBSTR(value)), S_OK);
      // The bag is stored as an IDispatch, which is why ForeignBag has to answer that interface
      // too. For TVQE, logon bags match completely when they hold the same properties. A property
      // on one side only, or a difference in Integrated Security or Trusted_Connection, leaves a
      // partial match; any other shared property must be equal, case included, so sa against SA
      // fails in both modes.
      EXPECT_EQ(bag->put_ObjectValue(CComBSTR(u"QE_LogonProperties"), As<IDispatch>(logon)), S_OK);
    }
    return info;
  }

  // Every case of the table, matched completely and partially.
  void ExpectCaseTable() {
    for (const MatchCase& c : kCases) {
      SCOPED_TRACE(c.what);
      // Each row gets new infos, so no bag or value carries over from the row before.
      CComPtr<IVDMConnectionInfo> mine = Make(c.mine);
      CComPtr<IVDMConnectionInfo> theirs = Make(c.theirs);
      EXPECT_EQ(Matches(mine, theirs, true), c.complete);
      EXPECT_EQ(Matches(mine, theirs, false), c.partial);
    }
  }
  static bool Matches(IVDMConnectionInfo* a, IVDMConnectionInfo* b, bool complete) {
    // Starting from true means that a false answer has to be written by IsMatch itself.
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(a->IsMatch(b, complete ? VARIANT_TRUE : VARIANT_FALSE, &result), S_OK);
    return result == VARIANT_TRUE;
  }
};

TEST_F(ConnectionInfoMatchTest, EveryKindInBothModes) { ExpectCaseTable(); }

TEST_F(ConnectionInfoMatchTest, LogonBagsOfAnotherImplementationMatchAsTheLibrarysOwn) {
  CComPtr<IVDMPropertyBag> foreign = ForeignBag::Make();
  ASSERT_TRUE(foreign);
  CComPtr<IUnknown> implementation;
  // ForeignBag answers three interface ids and the class id is not among them, so this query
  // cannot identify it as the library's own PropertyBag.
  EXPECT_EQ(foreign->QueryInterface(CLSID_PropertyBag, reinterpret_cast<void**>(&implementation)), E_NOINTERFACE);

  // The flag needs no reset, as the test framework makes a new fixture object for each test.
  m_foreignLogons = true;
  ExpectCaseTable();
}

TEST_F(ConnectionInfoMatchTest, AVeltrumInfoMatchesNotEvenItsCopy) {
  CComPtr<IVDMConnectionInfo> info = Make({tvConnectionInfoKindVeltrum, kSqlServer});
  CComPtr<IVDMConnectionInfo> copy;
  ASSERT_EQ(info->Clone(VARIANT_TRUE, &copy), S_OK);
  // Equality and matching are separate questions: the copy is equal, yet the kind has no rule
  // under which it could match.
  EXPECT_TRUE(Equal(info.p, copy.p));
  EXPECT_FALSE(Matches(info, copy, true));
  EXPECT_FALSE(Matches(info, copy, false));
  EXPECT_FALSE(Matches(info, info, false));
}

TEST_F(ConnectionInfoMatchTest, NullArgumentsAndBagsNeverMade) {
  CComPtr<IVDMConnectionInfo> made = Make({tvConnectionInfoKindQuery, {}});
  VARIANT_BOOL result = VARIANT_TRUE;
  // A null argument is an ordinary false answer, whereas a null result pointer is an error.
  EXPECT_EQ(made->IsMatch(nullptr, VARIANT_TRUE, &result), S_OK);
  EXPECT_EQ(result, VARIANT_FALSE);
  EXPECT_EQ(made->IsMatch(made, VARIANT_TRUE, nullptr), E_POINTER);

  // Neither bag made: this side's own bag is not made, the argument's is.
  CComPtr<IVDMConnectionInfo> fresh = Create<IVDMConnectionInfo>(CLSID_ConnectionInfo);
  CComPtr<IVDMConnectionInfo> other = Create<IVDMConnectionInfo>(CLSID_ConnectionInfo);
  ASSERT_EQ(fresh->put_Kind(tvConnectionInfoKindQuery), S_OK);
  ASSERT_EQ(other->put_Kind(tvConnectionInfoKindQuery), S_OK);
  // The kind and the empty attributes would match, as the third call shows, so the missing bag
  // alone makes this false.
  EXPECT_FALSE(Matches(fresh, other, true));
  EXPECT_FALSE(Matches(fresh, other, true)) << "still no bag of its own";
  EXPECT_TRUE(Matches(other, fresh, true)) << "other's bag was made by the first call, fresh's by this one";

  // Matched with itself, an info makes its bag through the argument's getter first.
  CComPtr<IVDMConnectionInfo> alone = Create<IVDMConnectionInfo>(CLSID_ConnectionInfo);
  ASSERT_EQ(alone->put_Kind(tvConnectionInfoKindQuery), S_OK);
  EXPECT_TRUE(Matches(alone, alone, true));

  // A bag put back to NULL is gone again.
  ASSERT_EQ(alone->put_Attributes(nullptr), S_OK);
  EXPECT_FALSE(Matches(alone, made, true));
  EXPECT_TRUE(Matches(made, alone, true)) << "the argument's getter made a new bag";
}

TEST_F(ConnectionInfoMatchTest, AFailingAttributeReadReturnsItsCodeWithErrorInformation) {
  CComPtr<IVDMConnectionInfo> mine = Make({kTVQE, kTvqeServer});
  CComPtr<IVDMConnectionInfo> theirs = Make({kTVQE, kTvqeServer});
  CComPtr<IVDMPropertyBag> bag;
  ASSERT_EQ(mine->get_Attributes(&bag), S_OK);
  // A number is put where the nested logon bag is expected, so the read of that attribute fails
  // instead of finding nothing.
  ASSERT_EQ(bag->put_LongValue(CComBSTR(u"QE_LogonProperties"), 5), S_OK);

  // Clears the thread's error object, so the one found below must come from this call to IsMatch.
  SetErrorInfo(0, nullptr);
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(mine->IsMatch(theirs, VARIANT_FALSE, &result), E_UNEXPECTED);
  // The result is set to false even though the call fails.
  EXPECT_EQ(result, VARIANT_FALSE);
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_TRUE(info);
  CComBSTR description;
  EXPECT_EQ(info->GetDescription(&description), S_OK);
  EXPECT_NE(description.Length(), 0u);

  // Read from the other side as well.
  EXPECT_EQ(theirs->IsMatch(mine, VARIANT_TRUE, &result), E_UNEXPECTED);
}

TEST_F(ConnectionInfoMatchTest, AScriptClientMatchesCompletelyWithoutTheOptionalMode) {
  // Equal but for a server name of length 0: only partial matching accepts them.
  CComPtr<IVDMConnectionInfo> mine = Make({kSQL, kSqlServer});
  // Type and database are absent, which both modes accept, so the empty server name alone
  // separates the complete answer from the partial one.
  CComPtr<IVDMConnectionInfo> theirs = Make({kSQL, {{u"Server Name", u""}}});
  quodex::test::DispatchCall call(As<IDispatch>(mine));
  CComVariant result;
  // Only one argument is passed. The false answer shows that the mode left out counts as complete.
  ASSERT_EQ(call.Invoke(u"IsMatch", DISPATCH_METHOD, {CComVariant(As<IDispatch>(theirs))}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_FALSE);
  // The old value is cleared so that it cannot be taken for the answer of the second call.
  result.Clear();
  ASSERT_EQ(call.Invoke(u"IsMatch", DISPATCH_METHOD, {CComVariant(As<IDispatch>(theirs)), CComVariant(false)}, &result),
            S_OK);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);
}

}  // namespace
}  // namespace schematest
