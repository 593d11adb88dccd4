/*
 * Copies, compares and persists the descriptive texts of a report and its preview flag. Copying
 * and comparing run as chains of steps against the other object's interface, while persistence
 * works on the members directly. The flag becomes VARIANT_TRUE or VARIANT_FALSE on the way out and
 * is tested against VARIANT_FALSE on the way in.
 */
#include "datadef/dmsummaryinfo.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/dmbstr_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

// Loading and saving share these element names, so changing one alters both roads at once and
// documents saved earlier would no longer match it.
constexpr LPCOLESTR kTitle = u"Title";
constexpr LPCOLESTR kSubject = u"Subject";
constexpr LPCOLESTR kAuthor = u"Author";
constexpr LPCOLESTR kKeywords = u"Keywords";
constexpr LPCOLESTR kComments = u"Comments";
constexpr LPCOLESTR kIsSavingWithPreview = u"IsSavingWithPreview";

}  // namespace

HRESULT CDMSummaryInfo::CopyOrCompare(IVDMSummaryInfo* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    DMCompareSteps compare(equal);
    // Texts are compared with case, so "Draft" and "draft" make two objects unequal.
    compare.Text(m_title, other, &IVDMSummaryInfo::get_Title, DMBstr::caseSensitive)
        .Text(m_subject, other, &IVDMSummaryInfo::get_Subject, DMBstr::caseSensitive)
        .Text(m_author, other, &IVDMSummaryInfo::get_Author, DMBstr::caseSensitive)
        .Text(m_keywords, other, &IVDMSummaryInfo::get_Keywords, DMBstr::caseSensitive)
        .Text(m_comments, other, &IVDMSummaryInfo::get_Comments, DMBstr::caseSensitive)
        .Flag(m_isSavingWithPreview, other, &IVDMSummaryInfo::get_IsSavingWithPreview);
    return compare.Result();
  }
  DMCopySteps copy(deep);
  // The raw strings are only lent to the puts; this object still owns them. All the values are
  // texts or a flag, with no child object to clone.
  copy.Put(other, &IVDMSummaryInfo::put_Title, m_title.m_str)
      .Put(other, &IVDMSummaryInfo::put_Subject, m_subject.m_str)
      .Put(other, &IVDMSummaryInfo::put_Author, m_author.m_str)
      .Put(other, &IVDMSummaryInfo::put_Keywords, m_keywords.m_str)
      .Put(other, &IVDMSummaryInfo::put_Comments, m_comments.m_str)
      .Put(other, &IVDMSummaryInfo::put_IsSavingWithPreview, m_isSavingWithPreview ? VARIANT_TRUE : VARIANT_FALSE);
  return copy.Result();
}

HRESULT CDMSummaryInfo::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadString(element, kTitle, &m_title.m_str);
    ReadString(element, kSubject, &m_subject.m_str);
    ReadString(element, kAuthor, &m_author.m_str);
    ReadString(element, kKeywords, &m_keywords.m_str);
    ReadString(element, kComments, &m_comments.m_str);
    ReadBool(element, kIsSavingWithPreview, &m_isSavingWithPreview);
    return S_OK;
  }
  // The version is written only when saving; the load branch above does not read it.
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, kTitle, m_title, context);
  WriteString(element, kSubject, m_subject, context);
  WriteString(element, kAuthor, m_author, context);
  WriteString(element, kKeywords, m_keywords, context);
  WriteString(element, kComments, m_comments, context);
  WriteBool(element, kIsSavingWithPreview, m_isSavingWithPreview);
  return S_OK;
}

STDMETHODIMP CDMSummaryInfo::get_IsSavingWithPreview(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_isSavingWithPreview ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMSummaryInfo::put_IsSavingWithPreview(VARIANT_BOOL newVal) {
  // Any value but VARIANT_FALSE (0) counts as set, so a caller passing 1 later reads back
  // VARIANT_TRUE, which is -1.
  m_isSavingWithPreview = newVal != VARIANT_FALSE;
  return S_OK;
}
