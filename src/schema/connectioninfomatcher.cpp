/*
 * Decides whether two connection descriptions, each a kind plus a property bag, refer to the same
 * connection. Match sends unequal kinds to MatchKinds, which pairs up the server-identity texts of
 * the two sides, and equal kinds to MatchSameKind, which applies that kind's attribute rules and,
 * for TVQE, goes on to the nested logon bags. Texts are read in pairs and judged by small
 * predicates that differ in how they treat a NULL or zero-length side and in whether they rewrite
 * library names. The one piece of state is the complete-or-partial flag fixed at construction.
 */
#include "schema/connectioninfomatcher.h"

#include <array>

#include "atl/ccomvariant.h"
#include "fields/dmpropertybag.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmimplementation.h"
#include "foundation/variantutil_x.h"

namespace {

constexpr LPCOLESTR kServerType = u"Server Type";
constexpr LPCOLESTR kServerName = u"Server Name";
constexpr LPCOLESTR kDatabaseName = u"Database Name";
constexpr LPCOLESTR kDatabaseDll = u"Database DLL";
constexpr LPCOLESTR kUri = u"URI";
constexpr LPCOLESTR kConnectionString = u"Connection String";
constexpr LPCOLESTR kQeDatabaseType = u"QE_DatabaseType";
constexpr LPCOLESTR kQeServerDescription = u"QE_ServerDescription";
constexpr LPCOLESTR kQeDatabaseName = u"QE_DatabaseName";
constexpr LPCOLESTR kQeLogonProperties = u"QE_LogonProperties";
// Logon properties that partial matching leaves out of the comparison.
constexpr LPCOLESTR kIntegratedSecurity = u"Integrated Security";
constexpr LPCOLESTR kTrustedConnection = u"Trusted_Connection";

// SysStringLen gives 0 for a NULL BSTR as well as for a zero-length one, so both count as empty
// here. TextMatch, by contrast, tells the two apart.
bool IsEmpty(BSTR text) noexcept { return SysStringLen(text) == 0; }

bool EqualIgnoringCase(const OLECHAR* a, const OLECHAR* b) noexcept {
  return DMBstr::IsEqual(a, b, DMBstr::caseInsensitive);
}

// A driver library name that begins with the lower-case "p2" is read with "pd" in its place.
std::u16string DllNameForm(BSTR text) {
  // DllNameMatch calls this after TextMatch has failed, and TextMatch accepts a NULL side, so text
  // is non-NULL here.
  std::u16string name(text, SysStringLen(text));
  // Example: "p2abc.dll" becomes "pdabc.dll", while "P2abc.dll" stays as it is because this test
  // looks at the exact letter. The size check keeps names of length 0 or 1 from being indexed past
  // their end.
  if (name.size() >= 2 && name[0] == u'p' && name[1] == u'2') name[1] = u'd';
  return name;
}

// The three attribute names of a kind's server identity; NULL names (missing texts) for the
// kinds that have none.
std::array<LPCOLESTR, 3> ServerIdentityNames(TvConnectionInfoKindEnum kind) noexcept {
  // MatchKinds pairs these arrays by index, so each slot must hold the same role in every kind:
  // type first, then server, then database.
  switch (kind) {
    case tvConnectionInfoKindSQL:
      return {kServerType, kServerName, kDatabaseName};
    case tvConnectionInfoKindTVQE:
      return {kQeDatabaseType, kQeServerDescription, kQeDatabaseName};
    default:
      return {nullptr, nullptr, nullptr};
  }
}

// The nested bag of logon properties; NULL when there is none or the object is no bag. A value
// that is no object fails the read.
CComPtr<IVDMPropertyBag> LogonProperties(IVDMPropertyBag* bag) {
  CComPtr<IDispatch> object;
  DM_CHECK_HRESULT(bag->get_ObjectValue(CComBSTR(kQeLogonProperties), &object));
  CComPtr<IVDMPropertyBag> logon;
  // The result of the query is not checked because a refusal leaves logon NULL, which callers
  // treat the same as having no logon bag.
  if (object) object->QueryInterface(IID_IVDMPropertyBag, reinterpret_cast<void**>(&logon));
  return logon;
}

}  // namespace

CComBSTR ConnectionInfoMatcher::ReadText(IVDMPropertyBag* bag, const OLECHAR* name) {
  CComBSTR text;
  // A NULL name yields a NULL text without touching the bag. MatchKinds relies on this for kinds
  // that have no server-identity names.
  if (name == nullptr) return text;
  DM_CHECK_HRESULT(bag->get_StringValue(CComBSTR(name), &text));
  return text;
}

// Reads the same attribute name from both bags. MatchKinds fills its pairs itself because there
// the names differ from side to side.
ConnectionInfoMatcher::TextPair ConnectionInfoMatcher::Read(IVDMPropertyBag* mine, IVDMPropertyBag* theirs,
                                                            const OLECHAR* name) {
  TextPair pair;
  pair.mine = ReadText(mine, name);
  pair.theirs = ReadText(theirs, name);
  return pair;
}

// Only a NULL side is a wildcard, in complete matching too: NULL against "Sales" matches, but a
// zero-length text against "Sales" does not.
bool ConnectionInfoMatcher::TextMatch(const TextPair& p) {
  return p.mine.m_str == nullptr || p.theirs.m_str == nullptr || EqualIgnoringCase(p.mine, p.theirs);
}

// Texts equal ignoring case always match, so the same file name in any letter case does.
bool ConnectionInfoMatcher::DllNameMatch(const TextPair& p) {
  if (TextMatch(p)) return true;
  // Both sides are rewritten before comparing, so "p2abc.dll" matches "pdabc.dll" whichever side
  // holds which form.
  return EqualIgnoringCase(DllNameForm(p.mine).c_str(), DllNameForm(p.theirs).c_str());
}

// Does not look at m_complete, so rules built on it let an empty side pass even in complete
// matching.
bool ConnectionInfoMatcher::EmptyTolerantMatch(const TextPair& p) {
  return IsEmpty(p.mine) || IsEmpty(p.theirs) || EqualIgnoringCase(p.mine, p.theirs);
}

bool ConnectionInfoMatcher::PartialTolerantMatch(const TextPair& p) const {
  // In complete matching this shortcut is off and a zero-length text must equal the other side,
  // though a NULL one still passes through TextMatch.
  if (!m_complete && (IsEmpty(p.mine) || IsEmpty(p.theirs))) return true;
  return TextMatch(p);
}

bool ConnectionInfoMatcher::PartialTolerantDllNameMatch(const TextPair& p) const {
  if (!m_complete && (IsEmpty(p.mine) || IsEmpty(p.theirs))) return true;
  return DllNameMatch(p);
}

bool ConnectionInfoMatcher::Match(TvConnectionInfoKindEnum myKind, IVDMPropertyBag* mine,
                                  TvConnectionInfoKindEnum theirKind, IVDMPropertyBag* theirs) const {
  if (myKind != theirKind) return MatchKinds(myKind, mine, theirKind, theirs);
  return MatchSameKind(myKind, mine, theirs);
}

bool ConnectionInfoMatcher::MatchKinds(TvConnectionInfoKindEnum myKind, IVDMPropertyBag* mine,
                                       TvConnectionInfoKindEnum theirKind, IVDMPropertyBag* theirs) const {
  // Complete matching never accepts two different kinds, so the bags are not even read.
  if (m_complete) return false;
  const bool sqlAgainstTvqe = (myKind == tvConnectionInfoKindSQL && theirKind == tvConnectionInfoKindTVQE) ||
                              (myKind == tvConnectionInfoKindTVQE && theirKind == tvConnectionInfoKindSQL);
  // Two Unknown infos do not get here: their kinds are equal, so MatchSameKind rejects them. An
  // Unknown side against another kind has NULL names, hence NULL texts, and each pair then passes;
  // the other side is still read, so a failing read there is raised.
  const bool unknownSide = myKind == tvConnectionInfoKindUnknown || theirKind == tvConnectionInfoKindUnknown;
  if (!sqlAgainstTvqe && !unknownSide) return false;
  const auto myNames = ServerIdentityNames(myKind);
  const auto theirNames = ServerIdentityNames(theirKind);
  // For SQL against TVQE this compares "Server Type" with "QE_DatabaseType", then "Server Name"
  // with "QE_ServerDescription", then "Database Name" with "QE_DatabaseName".
  for (size_t i = 0; i < myNames.size(); ++i) {
    TextPair pair;
    pair.mine = ReadText(mine, myNames[i]);
    pair.theirs = ReadText(theirs, theirNames[i]);
    if (!EmptyTolerantMatch(pair)) return false;
  }
  return true;
}

bool ConnectionInfoMatcher::MatchSameKind(TvConnectionInfoKindEnum kind, IVDMPropertyBag* mine,
                                          IVDMPropertyBag* theirs) const {
  // The && chains stop at the first mismatch, so later attributes are not read and a failing read
  // among them goes unnoticed once an earlier one differs.
  switch (kind) {
    case tvConnectionInfoKindSQL:
      return PartialTolerantMatch(Read(mine, theirs, kServerType)) &&
             PartialTolerantMatch(Read(mine, theirs, kServerName)) &&
             PartialTolerantMatch(Read(mine, theirs, kDatabaseName)) &&
             PartialTolerantDllNameMatch(Read(mine, theirs, kDatabaseDll));
    case tvConnectionInfoKindQuery:
    case tvConnectionInfoKindMetaData:
      // The URI rule is the same in complete and partial matching: a NULL URI passes and a
      // zero-length one is compared.
      return TextMatch(Read(mine, theirs, kUri));
    case tvConnectionInfoKindDBFile:
      // The "p2" to "pd" reading applies to the URI here as well as to the library name.
      return DllNameMatch(Read(mine, theirs, kUri)) && DllNameMatch(Read(mine, theirs, kDatabaseDll));
    case tvConnectionInfoKindTVQE:
      // The three QE texts tolerate an empty side in both modes; the library name does so for a
      // zero-length text only in partial matching. The logon bags come last, so they are fetched
      // only when the texts agree.
      return PartialTolerantDllNameMatch(Read(mine, theirs, kDatabaseDll)) &&
             EmptyTolerantMatch(Read(mine, theirs, kQeDatabaseType)) &&
             EmptyTolerantMatch(Read(mine, theirs, kQeServerDescription)) &&
             EmptyTolerantMatch(Read(mine, theirs, kQeDatabaseName)) && MatchLogonProperties(mine, theirs);
    case tvConnectionInfoKindOLAP:
      return PartialTolerantMatch(Read(mine, theirs, kServerName)) &&
             PartialTolerantMatch(Read(mine, theirs, kDatabaseName)) &&
             PartialTolerantMatch(Read(mine, theirs, kConnectionString));
    default:  // Unknown, Veltrum and values outside the enumeration never match
      return false;
  }
}

bool ConnectionInfoMatcher::MatchLogonProperties(IVDMPropertyBag* mine, IVDMPropertyBag* theirs) const {
  const CComPtr<IVDMPropertyBag> myLogon = LogonProperties(mine);
  const CComPtr<IVDMPropertyBag> theirLogon = LogonProperties(theirs);
  // Complete matching treats a missing bag as a value: missing on both sides matches, missing on
  // one side does not. Two present bags are left to the bag's own Equals, without the name
  // exceptions used further down.
  if (m_complete) {
    if (!myLogon && !theirLogon) return true;
    if (!myLogon || !theirLogon) return false;
    VARIANT_BOOL equal = VARIANT_FALSE;
    DM_CHECK_HRESULT(myLogon->Equals(theirLogon, &equal));
    return equal != VARIANT_FALSE;
  }
  // In partial matching a side without logon properties places no demand on the other.
  if (!myLogon || !theirLogon) return true;
  // Names only one side holds are ignored; so are the two ways of asking for the system's own
  // logon.
  const auto sharedNameMatches = [&](const CComBSTR& name) {
    // This test comes before Contains, so a NULL name is never passed to the other bag.
    if (name.m_str == nullptr || EqualIgnoringCase(name, kIntegratedSecurity) ||
        EqualIgnoringCase(name, kTrustedConnection))
      return true;
    VARIANT_BOOL shared = VARIANT_FALSE;
    DM_CHECK_HRESULT(theirLogon->Contains(name, &shared));
    // Since a name found on one side only never causes a mismatch, walking the names of myLogon
    // alone is enough; names that only theirLogon holds need no second pass.
    if (shared == VARIANT_FALSE) return true;
    CComVariant myValue;
    CComVariant theirValue;
    DM_CHECK_HRESULT(myLogon->get_Item(name, &myValue));
    DM_CHECK_HRESULT(theirLogon->get_Item(name, &theirValue));
    return VariantUtil::AreEqual(myValue, theirValue);
  };
  // A bag of this library hands over its names in one pass; reading them by index through
  // the key view would walk its map to each index.
  const DMImplementation<CDMPropertyBag> ours(myLogon);
  if (ours) {
    for (const CComBSTR& name : ours->CopyNames()) {
      if (!sharedNameMatches(name)) return false;
    }
    return true;
  }
  // Taken for a bag that is not a CDMPropertyBag: the names come through the public interface,
  // with indexes from 0 to count - 1, and get the same test as above.
  CComPtr<IVDMStrings> names;
  DM_CHECK_HRESULT(myLogon->get_PropertyIDs(&names));
  LONG count = 0;
  DM_CHECK_HRESULT(names->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    CComBSTR name;
    DM_CHECK_HRESULT(names->get_Item(i, &name));
    if (!sharedNameMatches(name)) return false;
  }
  return true;
}
