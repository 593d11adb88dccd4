// The matching rules behind ConnectionInfo::IsMatch: whether two connection infos, given by
// their kinds and attribute bags, name the same connection. Complete matching is strict;
// partial matching lets an empty text on either side pass where the rules allow it.
//
// Texts are read with the bag's StringValue: a "missing" text is the NULL an absent attribute
// (or one holding nothing or an object) gives, an "empty" text is a missing one or one of
// length 0. Texts compare ignoring the case of A to Z. A failing read of a bag is raised as a
// _com_error with error information naming the place that read it.
#pragma once

#include <string>

#include "atl/atlbase.h"
#include "com/com.h"
#include "quodex_i.h"

class ConnectionInfoMatcher {
 public:
  explicit ConnectionInfoMatcher(bool complete) noexcept : m_complete(complete) {}

  // Whether the info of kind myKind with the bag mine matches the one of kind theirKind with
  // the bag theirs; both bags are non-NULL.
  bool Match(TvConnectionInfoKindEnum myKind, IVDMPropertyBag* mine, TvConnectionInfoKindEnum theirKind,
             IVDMPropertyBag* theirs) const;

 private:
  // One attribute read from both bags.
  struct TextPair {
    CComBSTR mine;
    CComBSTR theirs;
  };

  static CComBSTR ReadText(IVDMPropertyBag* bag, const OLECHAR* name);
  static TextPair Read(IVDMPropertyBag* mine, IVDMPropertyBag* theirs, const OLECHAR* name);

  // The comparison primitives on one pair.
  static bool TextMatch(const TextPair& p);        // a missing side matches, else equal texts
  static bool DllNameMatch(const TextPair& p);     // the same, also after "p2..." is read "pd..."
  static bool EmptyTolerantMatch(const TextPair& p);  // an empty side matches, else equal texts
  bool PartialTolerantMatch(const TextPair& p) const;        // partial: an empty side matches
  bool PartialTolerantDllNameMatch(const TextPair& p) const;

  // Different kinds: only partial matching, of SQL against TVQE or of Unknown against any kind,
  // by the three texts of each side's server identity.
  bool MatchKinds(TvConnectionInfoKindEnum myKind, IVDMPropertyBag* mine, TvConnectionInfoKindEnum theirKind,
                  IVDMPropertyBag* theirs) const;
  // Equal kinds: the attribute rules of the kind.
  bool MatchSameKind(TvConnectionInfoKindEnum kind, IVDMPropertyBag* mine, IVDMPropertyBag* theirs) const;
  // The nested "QE_LogonProperties" bags of two TVQE infos.
  bool MatchLogonProperties(IVDMPropertyBag* mine, IVDMPropertyBag* theirs) const;

  bool m_complete;
};
