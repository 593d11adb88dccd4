/*
 * Copies, compares and persists the texts and numbers that describe one SQL function. The option
 * flags are handled as a plain number in memory and turned into words, and back, only for the
 * document.
 */
#include "schema/dmsqlfunction.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/dmbstr_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CDMSQLFunction::CopyOrCompare(IVDMSQLFunction* other, BOOL /*deep*/, VARIANT_BOOL* equal, int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    DMCompareSteps compare(equal);
    compare.Text(m_name, other, &IVDMSQLFunction::get_Name, DMBstr::caseSensitive)
        .Text(m_prefix, other, &IVDMSQLFunction::get_Prefix, DMBstr::caseSensitive)
        .Text(m_suffix, other, &IVDMSQLFunction::get_Suffix, DMBstr::caseSensitive)
        .Value(m_parameterCount, other, &IVDMSQLFunction::get_ParameterCount)
        .Value(m_options, other, &IVDMSQLFunction::get_Options);
    return compare.Result();
  }
  // The depth is fixed at FALSE because the members are texts and numbers, with no child object to
  // clone.
  DMCopySteps copy(FALSE);
  copy.Put(other, &IVDMSQLFunction::put_Name, m_name.m_str)
      .Put(other, &IVDMSQLFunction::put_Prefix, m_prefix.m_str)
      .Put(other, &IVDMSQLFunction::put_Suffix, m_suffix.m_str)
      .Put(other, &IVDMSQLFunction::put_ParameterCount, m_parameterCount)
      .Put(other, &IVDMSQLFunction::put_Options, m_options);
  return copy.Result();
}

HRESULT CDMSQLFunction::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadString(element, u"Name", &m_name);
    ReadString(element, u"Prefix", &m_prefix);
    ReadString(element, u"Suffix", &m_suffix);
    ReadLong(element, u"ParameterCount", &m_parameterCount);
    DMBstr options;
    ReadText(element, u"Options", options);
    // Flags are built up from 0, not from the held value, so options set before loading do not
    // survive it.
    m_options = TextToFlags(g_SQLFunctionOptionsEnumMap, options, 0);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, u"Name", m_name, context);
  WriteString(element, u"Prefix", m_prefix, context);
  WriteString(element, u"Suffix", m_suffix, context);
  WriteLong(element, u"ParameterCount", m_parameterCount);
  BSTR options = nullptr;
  DM_CHECK_HRESULT(FlagsToText(g_SQLFunctionOptionsEnumMap, m_options, &options));
  // Attach takes over the string FlagsToText made, and the temporary lives until WriteText
  // returns, so the string needs no separate freeing.
  WriteText(element, u"Options", DMBstr::Attach(options), context);
  return S_OK;
}
