// ITypeInfo over a generated type library: names to ids, Invoke with its argument binding and
// conversions, and the DispInvoke-style errors.
#include <gtest/gtest.h>

#include "counted_object.h"
#include "typeinfo_test_util.h"

namespace typeinfo_test {
namespace {

TEST_F(TypeInfoTest, GetIDsOfNamesFindsMembersAndParameters) {
  struct Case {
    std::vector<std::u16string> names;
    HRESULT hr;
    std::vector<DISPID> ids;
  };
  // The first name is the member and the rest are its parameters. An unknown member leaves its
  // parameters unknown too, since there is nothing to look them up in. An unknown parameter does
  // not stop the others: Add with c and b gives 2, DISPID_UNKNOWN, 1, and the call as a whole
  // still reports DISP_E_UNKNOWNNAME.
  const Case cases[] = {
      {{u"Name"}, S_OK, {1}},
      {{u"aDD"}, S_OK, {2}},                            // names ignore case
      {{u"item"}, S_OK, {DISPID_VALUE}},
      {{u"Extra"}, S_OK, {20}},                         // the gadget's own member
      {{u"NoId"}, S_OK, {0x6002000E}},                  // no id(): numbered after its place
      {{u"Add", u"b", u"A"}, S_OK, {2, 1, 0}},          // parameters by position
      {{u"Describe", u"WEIGHT"}, S_OK, {9, 2}},
      {{u"Missing"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{u"Missing", u"a"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
      {{u"Add", u"c", u"b"}, DISP_E_UNKNOWNNAME, {2, DISPID_UNKNOWN, 1}},
  };
  for (const Case& c : cases) {
    // GetIDsOfNames takes pointers to writable text, so it gets the buffers of a copy. The copies
    // must outlive the call and must not be resized after their pointers are taken.
    std::vector<std::u16string> copies = c.names;
    std::vector<LPOLESTR> names;
    for (auto& n : copies) names.push_back(n.data());
    // The odd starting value shows that every slot is written, also when the lookup fails.
    std::vector<DISPID> ids(names.size(), 12345);
    EXPECT_EQ(gadget_->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()), c.hr)
        << std::string(c.names[0].begin(), c.names[0].end());
    EXPECT_EQ(ids, c.ids) << std::string(c.names[0].begin(), c.names[0].end());
  }
}

TEST_F(TypeInfoTest, MethodArgumentsBindByPositionNameAndDefault) {
  // Positional arguments are listed here in the order of the declaration, and named ones as pairs
  // of a parameter's id and its value. The ids are parameter positions, so 0 is a and 1 is b.
  struct Case {
    const char* what;
    std::vector<Var> positional;
    std::vector<std::pair<DISPID, Var>> named;
    LONG a, b;
  };
  std::vector<Case> cases;
  cases.push_back({"both positional", {Var::I4(5), Var::I4(7)}, {}, 5, 7});
  // The default of b is 10, so the sum is 15.
  cases.push_back({"default of b", {Var::I4(5)}, {}, 5, 10});
  cases.push_back({"omitted marker takes the default", {Var::I4(5), Var::Missing()}, {}, 5, 10});
  cases.push_back({"b named", {Var::I4(1)}, {{1, Var::I4(2)}}, 1, 2});
  cases.push_back({"both named, reversed", {}, {{1, Var::I4(4)}, {0, Var::I4(3)}}, 3, 4});
  // The text "12" becomes 12 and 2.6 rounds to 3 instead of being cut to 2, so the result is 15.
  cases.push_back({"texts and reals are converted", {Var::Str(u"12"), Var::R8(2.6)}, {}, 12, 3});
  // VARIANT_TRUE is -1, not 1, so a arrives as -1 and the sum with the default 10 is 9.
  cases.push_back({"booleans are converted", {Var::Bool(true)}, {}, -1, 10});
  for (Case& c : cases) {
    Var result;
    EXPECT_EQ(Call(2, DISPATCH_METHOD, c.positional, c.named, &result), S_OK) << c.what;
    // The values the widget recorded are checked apart from the sum, because swapped arguments
    // would give the same sum.
    EXPECT_EQ(widget_.lastA_, c.a) << c.what;
    EXPECT_EQ(widget_.lastB_, c.b) << c.what;
    EXPECT_EQ(result.get().vt, VT_I4) << c.what;
    EXPECT_EQ(result.get().lVal, c.a + c.b) << c.what;
  }
}

TEST_F(TypeInfoTest, ArgumentsByReferenceAreReadThroughTheReference) {
  LONG a = 40;
  Var result;
  // Add takes a by value, so the reference is followed and 40 + 2 gives 42.
  ASSERT_EQ(Call(2, DISPATCH_METHOD, {Var::Ref(VT_I4, &a), Var::I4(2)}, {}, &result), S_OK);
  EXPECT_EQ(result.get().lVal, 42);

  // An [in, out] parameter works on the caller's own storage and needs exactly its type.
  LONG value = 21;
  EXPECT_EQ(Call(IdOf(u"Twice"), DISPATCH_METHOD, {Var::Ref(VT_I4, &value)}), S_OK);
  EXPECT_EQ(value, 42);
  UINT argErr = 99;
  // A plain value offers no storage of the caller to write the result into, so it is refused and
  // not converted into a temporary. The bad argument is the only one, hence index 0.
  EXPECT_EQ(Call(IdOf(u"Twice"), DISPATCH_METHOD, {Var::I4(3)}, {}, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
  // A SHORT has room for 2 bytes and the member works on a 4-byte LONG, so a widened reference
  // would write past it. The refusal must leave the value alone.
  SHORT small = 3;
  EXPECT_EQ(Call(IdOf(u"Twice"), DISPATCH_METHOD, {Var::Ref(VT_I2, &small)}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(small, 3);

  // A VARIANT* parameter sees the caller's VARIANT, or the one a VT_BYREF|VT_VARIANT refers to.
  Var plain = Var::I4(7);
  Var type;
  {
    // The DISPPARAMS is built by hand so that rgvarg points at plain itself. Call takes a vector
    // of Var, which would hold a copy, and the change made to the argument could not be seen in
    // plain.
    DISPPARAMS dp{&plain.get(), nullptr, 1, 0};
    ASSERT_EQ(gadget_->Invoke(static_cast<ITiGadget*>(&widget_), IdOf(u"Peek"), DISPATCH_METHOD, &dp, &type,
                              nullptr, nullptr),
              S_OK);
  }
  // The text is the type number the member saw: 3 is VT_I4. The value going from 7 to 8 shows that
  // it worked on the caller's VARIANT.
  EXPECT_EQ(Text(type.get().bstrVal), u"3");
  EXPECT_EQ(plain.get().lVal, 8);
  Var inner = Var::Str(u"x");
  Var type2;
  ASSERT_EQ(Call(IdOf(u"Peek"), DISPATCH_METHOD, {Var::Ref(VT_VARIANT, &inner.get())}, {}, &type2), S_OK);
  // 8 is VT_BSTR, the type of the inner VARIANT, so the outer reference was followed before the
  // member was called.
  EXPECT_EQ(Text(type2.get().bstrVal), u"8");
}

TEST_F(TypeInfoTest, DefaultsOfEveryKindAndEnumerations) {
  const DISPID describe = IdOf(u"Describe");
  struct Case {
    std::vector<Var> positional;
    std::vector<std::pair<DISPID, Var>> named;
    const char16_t* text;
  };
  // The text joins the three arguments of Describe with slashes, so each default shows in its own
  // place: "plain" for the second and 1.5 for the third.
  std::vector<Case> cases;
  cases.push_back({{Var::I4(tcGreen)}, {}, u"2/plain/1.5"});
  cases.push_back({{Var::Str(u"3"), Var::Str(u"bold")}, {}, u"3/bold/1.5"});
  // Naming parameter 2 skips the second one, which must then take its default: "1/plain/2".
  cases.push_back({{Var::I4(tcRed)}, {{2, Var::I4(2)}}, u"1/plain/2"});
  for (Case& c : cases) {
    Var result;
    ASSERT_EQ(Call(describe, DISPATCH_METHOD, c.positional, c.named, &result), S_OK);
    EXPECT_EQ(result.get().vt, VT_BSTR);
    EXPECT_EQ(Text(result.get().bstrVal), c.text);
  }
  // An optional VARIANT without default arrives as the "missing" marker.
  Var result;
  ASSERT_EQ(Call(IdOf(u"Scale"), DISPATCH_METHOD, {Var::I4(3)}, {}, &result), S_OK);
  // Both the type and the code are checked, since VT_ERROR alone could carry another error. With
  // no offset the result is 6.0, and the offset 0.5 given below raises it to 6.5.
  EXPECT_EQ(widget_.lastOffsetVt_, VT_ERROR);
  EXPECT_EQ(widget_.lastOffsetScode_, DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(result.get().vt, VT_R8);
  EXPECT_EQ(result.get().dblVal, 6.0);
  ASSERT_EQ(Call(IdOf(u"Scale"), DISPATCH_METHOD, {Var::I4(3), Var::R8(0.5)}, {}, &result), S_OK);
  EXPECT_EQ(widget_.lastOffsetVt_, VT_R8);
  EXPECT_EQ(result.get().dblVal, 6.5);
}

TEST_F(TypeInfoTest, PropertiesGetAndPut) {
  DISPID put = DISPID_PROPERTYPUT;
  // A put names its value DISPID_PROPERTYPUT; plain positional use works as well.
  ASSERT_EQ(Call(1, DISPATCH_PROPERTYPUT, {}, {{put, Var::Str(u"Widget one")}}), S_OK);
  Var name;
  ASSERT_EQ(Call(1, DISPATCH_PROPERTYGET, {}, {}, &name), S_OK);
  EXPECT_EQ(name.get().vt, VT_BSTR);
  EXPECT_EQ(Text(name.get().bstrVal), u"Widget one");
  ASSERT_EQ(Call(1, DISPATCH_PROPERTYPUT, {Var::I4(12)}), S_OK);  // converted to a text
  Var name2;
  // Late-bound callers combine both flags when their syntax cannot tell a property read from a
  // method call. The property get must still be found.
  ASSERT_EQ(Call(1, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, {}, &name2), S_OK);
  EXPECT_EQ(Text(name2.get().bstrVal), u"12");

  // An indexed property: the index stays positional, the value is the named DISPID_PROPERTYPUT.
  ASSERT_EQ(Call(DISPID_VALUE, DISPATCH_PROPERTYPUT, {Var::I4(3)}, {{put, Var::Str(u"three")}}), S_OK);
  // Without a named value the last positional argument is the value: index 4, value 4.5.
  ASSERT_EQ(Call(DISPID_VALUE, DISPATCH_PROPERTYPUT, {Var::I4(4), Var::R8(4.5)}), S_OK);
  Var item3, item4;
  // The index is converted like any other argument, so the text "3" finds the item stored under
  // the number 3.
  ASSERT_EQ(Call(DISPID_VALUE, DISPATCH_PROPERTYGET, {Var::Str(u"3")}, {}, &item3), S_OK);
  ASSERT_EQ(Call(DISPID_VALUE, DISPATCH_PROPERTYGET, {Var::I4(4)}, {}, &item4), S_OK);
  EXPECT_EQ(Text(item3.get().bstrVal), u"three");
  EXPECT_EQ(item4.get().vt, VT_R8);
  EXPECT_EQ(item4.get().dblVal, 4.5);

  ASSERT_EQ(Call(IdOf(u"SetFlag"), DISPATCH_METHOD, {Var::I4(5)}), S_OK);
  Var flag;
  ASSERT_EQ(Call(IdOf(u"Flag"), DISPATCH_PROPERTYGET, {}, {}, &flag), S_OK);
  EXPECT_EQ(flag.get().vt, VT_BOOL);
  // The 5 passed to SetFlag comes back as exactly VARIANT_TRUE, so callers may compare with that
  // constant.
  EXPECT_EQ(flag.get().boolVal, VARIANT_TRUE);

  // A result the member keeps owning reaches the caller as a copy the caller may clear.
  {
    // The scope destroys both Vars before the item is read once more below. If view held the
    // member's own string instead of a copy, that last read would show the damage.
    Var view;
    ASSERT_EQ(Call(16, DISPATCH_METHOD, {Var::I4(3)}, {}, &view), S_OK);
    ASSERT_EQ(view.get().vt, VT_BSTR);
    EXPECT_EQ(Text(view.get().bstrVal), u"three");
    Var again;
    ASSERT_EQ(Call(DISPID_VALUE, DISPATCH_PROPERTYGET, {Var::I4(3)}, {}, &again), S_OK);
    // Two live results with equal text must be different strings, otherwise both would free the
    // same one.
    EXPECT_NE(view.get().bstrVal, again.get().bstrVal);
  }
  Var stillThere;
  ASSERT_EQ(Call(DISPID_VALUE, DISPATCH_PROPERTYGET, {Var::I4(3)}, {}, &stillThere), S_OK);
  EXPECT_EQ(Text(stillThere.get().bstrVal), u"three");
  // Nothing was stored under 99, and the member's failure comes back as an exception code, not as
  // a binding error.
  EXPECT_EQ(Call(16, DISPATCH_METHOD, {Var::I4(99)}), DISP_E_EXCEPTION);

  // A write-only property: its put works, its get is no member.
  ASSERT_EQ(Call(15, DISPATCH_PROPERTYPUT, {Var::I4(2)}, {{put, Var::Str(u"two")}}), S_OK);
  EXPECT_EQ(widget_.tagIndex_, 2);
  EXPECT_EQ(widget_.tag_, u"two");
  // The id exists, but only for a put, so the lookup must take the call flags into account as well
  // as the id.
  EXPECT_EQ(Call(15, DISPATCH_PROPERTYGET, {Var::I4(2)}), DISP_E_MEMBERNOTFOUND);

  // The gadget's own members and those it inherits are reached through its type information.
  Var extra;
  // Id 20 belongs to the gadget itself, while the ids used above come from the base interface; one
  // type information serves both.
  ASSERT_EQ(Call(20, DISPATCH_METHOD, {}, {}, &extra), S_OK);
  EXPECT_EQ(extra.get().lVal, 77);
}

TEST_F(TypeInfoTest, DispatchErrors) {
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<Var> positional;
    std::vector<std::pair<DISPID, Var>> named;
    HRESULT hr;
    UINT argErr;  // 99: not set
  };
  // The order in rgvarg explains the argErr values below: named arguments come first in the order
  // given, then the positional ones from last to first. Errors about a count or about a member
  // have no argument to blame and leave argErr at 99.
  std::vector<Case> cases;
  cases.push_back({"no such member", 555, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, 99});
  cases.push_back({"a property called as method", 1, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, 99});
  cases.push_back({"put of a read-only property", 5, DISPATCH_PROPERTYPUT, {Var::Bool(true)}, {}, DISP_E_MEMBERNOTFOUND, 99});
  cases.push_back({"too many arguments", 2, DISPATCH_METHOD, {Var::I4(1), Var::I4(2), Var::I4(3)}, {}, DISP_E_BADPARAMCOUNT, 99});
  // With no arguments at all the count is already too small, so this is a count error.
  cases.push_back({"required argument missing", 2, DISPATCH_METHOD, {}, {}, DISP_E_BADPARAMCOUNT, 99});
  // Here one argument is present, but it is bound to b. The count passes and the gap at a is found
  // only afterwards, which gives a different code from the case above.
  cases.push_back({"required argument not named", 2, DISPATCH_METHOD, {}, {{1, Var::I4(1)}}, DISP_E_PARAMNOTOPTIONAL, 99});
  cases.push_back({"unknown named argument", 2, DISPATCH_METHOD, {Var::I4(1)}, {{7, Var::I4(1)}}, DISP_E_PARAMNOTFOUND, 0});
  // Position 2 is pSum, the return value. It has a place in the parameter list but cannot be
  // supplied by a caller.
  cases.push_back({"retval named", 2, DISPATCH_METHOD, {Var::I4(1)}, {{2, Var::I4(1)}}, DISP_E_PARAMNOTFOUND, 0});
  // rgvarg holds b, then a by name, then the positional a. The named a at index 1 collides with
  // the positional one and is the argument reported.
  cases.push_back({"argument given twice", 2, DISPATCH_METHOD, {Var::I4(1)}, {{1, Var::I4(1)}, {0, Var::I4(1)}}, DISP_E_PARAMNOTFOUND, 1});
  cases.push_back({"DISPID_PROPERTYPUT on a method", 2, DISPATCH_METHOD, {Var::I4(1)}, {{DISPID_PROPERTYPUT, Var::I4(1)}}, DISP_E_PARAMNOTFOUND, 0});
  // The only argument has to be the value, which leaves the index of the property without one.
  cases.push_back({"put without its value", DISPID_VALUE, DISPATCH_PROPERTYPUT, {Var::I4(1)}, {}, DISP_E_BADPARAMCOUNT, 99});
  // Conversion failures name the argument by its index in rgvarg (reverse order).
  cases.push_back({"second argument not a number", 2, DISPATCH_METHOD, {Var::I4(1), Var::Str(u"abc")}, {}, DISP_E_TYPEMISMATCH, 0});
  // The bad text is the first argument of two, so in reverse order it stands at index 1.
  cases.push_back({"first argument not a number", 2, DISPATCH_METHOD, {Var::Str(u"abc"), Var::I4(1)}, {}, DISP_E_TYPEMISMATCH, 1});
  cases.push_back({"named argument not a number", 2, DISPATCH_METHOD, {Var::I4(1)}, {{1, Var::Str(u"x")}}, DISP_E_TYPEMISMATCH, 0});
  // 1e12 is a valid number but lies beyond the largest LONG, 2147483647, so the code is overflow
  // and not a type mismatch.
  cases.push_back({"number out of range", 2, DISPATCH_METHOD, {Var::R8(1e12)}, {}, DISP_E_OVERFLOW, 0});
  cases.push_back({"no interface from a number", 6, DISPATCH_METHOD, {Var::I4(3)}, {}, DISP_E_TYPEMISMATCH, 0});
  for (Case& c : cases) {
    UINT argErr = 99;
    Var result;
    EXPECT_EQ(Call(c.id, c.flags, c.positional, c.named, &result, &argErr), c.hr) << c.what;
    EXPECT_EQ(argErr, c.argErr) << c.what;
    // A failed call must not leave a half-made result behind for the caller to free.
    EXPECT_EQ(result.get().vt, VT_EMPTY) << c.what;
  }
  EXPECT_EQ(widget_.lastA_, 0);  // no failing call reached the member

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A missing object and a missing DISPPARAMS are both reported as bad arguments before anything
  // is called.
  EXPECT_EQ(gadget_->Invoke(nullptr, 2, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(gadget_->Invoke(static_cast<ITiGadget*>(&widget_), 2, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            E_INVALIDARG);
}

TEST_F(TypeInfoTest, FailingMemberGivesExceptionWithErrorInformation) {
  EXCEPINFO ei{};
  Var result;
  ASSERT_EQ(Call(IdOf(u"Fail"), DISPATCH_METHOD, {Var::Str(u"it broke")}, {}, &result, nullptr, &ei),
            DISP_E_EXCEPTION);
  // The member's own code travels in scode, while Invoke itself returns DISP_E_EXCEPTION.
  EXPECT_EQ(ei.scode, E_ACCESSDENIED);
  EXPECT_EQ(Text(ei.bstrDescription), u"it broke");
  EXPECT_EQ(Text(ei.bstrSource), u"Widget");
  // The strings in an EXCEPINFO belong to the caller. SysFreeString accepts NULL, so a string that
  // was never set needs no test.
  SysFreeString(ei.bstrDescription);
  SysFreeString(ei.bstrSource);
  SysFreeString(ei.bstrHelpFile);
  // Without an EXCEPINFO the code is the same.
  EXPECT_EQ(Call(IdOf(u"Fail"), DISPATCH_METHOD, {Var::Str(u"again")}), DISP_E_EXCEPTION);
}

TEST_F(TypeInfoTest, InterfaceArgumentsAreQueriedAndReleased) {
  const DISPID echo = IdOf(u"Echo");
  Widget other;
  {
    Var result;
    ASSERT_EQ(Call(echo, DISPATCH_METHOD, {Var::Unk(static_cast<ITiGadget*>(&other), VT_DISPATCH)}, {}, &result),
              S_OK);
    EXPECT_EQ(result.get().vt, VT_DISPATCH);
    // The result is compared through the same chain of casts, because an object with several
    // interfaces has several addresses.
    EXPECT_EQ(result.get().pdispVal, static_cast<IDispatch*>(static_cast<ITiGadget*>(&other)));
    // The count starts at 1 and the result adds one. The argument and the interface queried for
    // the call are gone by the end of that statement, so any more than 2 would be a leak.
    EXPECT_EQ(other.refs(), 2u);  // the result's reference only
  }
  EXPECT_EQ(other.refs(), 1u);
  {
    // Through its other interface the object is asked for ITiWidget.
    Var result;
    ASSERT_EQ(Call(echo, DISPATCH_METHOD, {Var::Unk(static_cast<ITiCustom*>(&other))}, {}, &result), S_OK);
    // The argument was the ITiCustom pointer, but the result is the object's ITiGadget side, which
    // shows that the interface was queried and not just cast.
    EXPECT_EQ(result.get().pdispVal, static_cast<IDispatch*>(static_cast<ITiGadget*>(&other)));
  }
  {
    // Nothing (VT_EMPTY) is a NULL pointer.
    Var result;
    ASSERT_EQ(Call(echo, DISPATCH_METHOD, {Var()}, {}, &result), S_OK);
    // Given a NULL pointer, the member answers with the widget itself, so that is the object
    // expected here.
    EXPECT_EQ(result.get().pdispVal, static_cast<IDispatch*>(static_cast<ITiGadget*>(&widget_)));
  }
  {
    // An object without the interface does not convert, and keeps its count.
    CountedObject foreign;
    UINT argErr = 99;
    EXPECT_EQ(Call(echo, DISPATCH_METHOD, {Var::Unk(&foreign, VT_DISPATCH)}, {}, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    // The attempt to query the interface failed, so there is no new reference to give back, and
    // the argument's own one has been released.
    EXPECT_EQ(foreign.refs(), 1u);
  }
  {
    // A result nobody asked for is released.
    EXPECT_EQ(Call(echo, DISPATCH_METHOD, {Var::Unk(static_cast<ITiGadget*>(&other))}), S_OK);
    EXPECT_EQ(other.refs(), 1u);
    // Declared before result, so it is destroyed after it; the result still holds a reference to
    // this local object when the scope ends.
    CountedObject plain;
    Var result;
    ASSERT_EQ(Call(21, DISPATCH_METHOD, {Var::Unk(&plain)}, {}, &result), S_OK);
    EXPECT_EQ(result.get().vt, VT_UNKNOWN);
    EXPECT_EQ(result.get().punkVal, static_cast<IUnknown*>(&plain));
  }
  // Covers the earlier case in which the widget returned itself: that reference must be gone too.
  EXPECT_EQ(widget_.refs(), 1u);
}

TEST_F(TypeInfoTest, ArraysPointersAndLocales) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 0, 3);
  ASSERT_NE(sa, nullptr);
  for (LONG i = 0; i < 3; ++i) {
    // The elements are 10, 20 and 30, which makes the expected sum 60.
    LONG x = (i + 1) * 10;
    ASSERT_EQ(SafeArrayPutElement(sa, &i, &x), S_OK);
  }
  Var arr;
  arr.get().vt = VT_ARRAY | VT_I4;
  // From here the array is held by arr, and the test does not destroy sa itself.
  arr.get().parray = sa;
  Var sum;
  ASSERT_EQ(Call(IdOf(u"Sum"), DISPATCH_METHOD, {arr}, {}, &sum), S_OK);
  EXPECT_EQ(sum.get().lVal, 60);
  // A single number is not wrapped into an array of one element.
  EXPECT_EQ(Call(IdOf(u"Sum"), DISPATCH_METHOD, {Var::I4(1)}), DISP_E_TYPEMISMATCH);

  int marker = 0;
  Var handle;
  Var ptr;
  ptr.get().vt = VT_I8;
  // The address serves only as a distinctive 64-bit value. It must come back with all its bits,
  // which a conversion through a 32-bit LONG would lose.
  ptr.get().llVal = reinterpret_cast<LONG_PTR>(&marker);
  ASSERT_EQ(Call(IdOf(u"Handle"), DISPATCH_METHOD, {ptr}, {}, &handle), S_OK);
  EXPECT_EQ(handle.get().vt, VT_I8);
  EXPECT_EQ(handle.get().llVal, reinterpret_cast<LONG_PTR>(&marker));

  // An [lcid] parameter is filled in, not taken from the arguments.
  Var lcid;
  ASSERT_EQ(Call(IdOf(u"Locale"), DISPATCH_METHOD, {}, {}, &lcid), S_OK);
  EXPECT_EQ(lcid.get().lVal, static_cast<LONG>(LOCALE_USER_DEFAULT));
  // The locale does not count as an argument of the caller, so even one argument is one too many.
  EXPECT_EQ(Call(IdOf(u"Locale"), DISPATCH_METHOD, {Var::I4(9)}), DISP_E_BADPARAMCOUNT);

  Var calls;
  // The id is the generated one that GetIDsOfNames gave for NoId, so a member without an id of its
  // own can be called through it.
  ASSERT_EQ(Call(0x6002000E, DISPATCH_METHOD, {}, {}, &calls), S_OK);
  EXPECT_EQ(calls.get().lVal, 1);
}

TEST_F(TypeInfoTest, GetNamesListsMemberAndParameters) {
  struct Case {
    DISPID id;
    UINT max;
    HRESULT hr;
    std::vector<std::u16string> names;
  };
  // The member's name comes first, then its parameters in order, the return value included. A
  // smaller max cuts the list without an error: Add has four names, and max 2 gives the first two
  // with S_OK.
  const Case cases[] = {
      {2, 10, S_OK, {u"Add", u"a", u"b", u"pSum"}},
      {2, 2, S_OK, {u"Add", u"a"}},
      {1, 10, S_OK, {u"Name", u"pbsName"}},  // the property get comes first
      {20, 10, S_OK, {u"Extra", u"pVal"}},
      {4, 10, S_OK, {u"SetFlag", u"flag"}},
      {556, 10, TYPE_E_ELEMENTNOTFOUND, {}},
  };
  for (const Case& c : cases) {
    BSTR names[10] = {};
    UINT n = 99;
    EXPECT_EQ(gadget_->GetNames(c.id, names, c.max, &n), c.hr) << c.id;
    std::vector<std::u16string> got;
    // The second limit keeps the loop inside the array if the call fails to set n, which starts at
    // 99.
    for (UINT i = 0; i < n && i < 10; ++i) got.push_back(Text(names[i]));
    if (c.hr == S_OK) {
      EXPECT_EQ(got, c.names) << c.id;
    } else {
      EXPECT_EQ(n, 0u);
    }
    // Frees all ten slots whatever n says; the unused ones are NULL, which SysFreeString ignores.
    for (BSTR b : names) SysFreeString(b);
  }
  // The value of a property put has no name.
  ITypeInfo* widget = Info(IID_ITiWidget);
  BSTR names[4] = {};
  UINT n = 0;
  ASSERT_EQ(widget->GetNames(15, names, 4, &n), S_OK);
  // Tag has an index and a value, but only the member's name and the index are counted.
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(Text(names[0]), u"Tag");
  EXPECT_EQ(Text(names[1]), u"index");
  for (BSTR b : names) SysFreeString(b);

  ITypeInfo* colors = Info(GUID_TiColorEnum);
  BSTR constName = nullptr;
  // Constants without ids of their own are numbered from 0x40000000 in order, so the third of the
  // enumeration is 0x40000002.
  ASSERT_EQ(colors->GetNames(0x40000002, &constName, 1, &n), S_OK);
  EXPECT_EQ(Text(constName), u"tcBlue");
  SysFreeString(constName);
}

TEST_F(TypeInfoTest, GetDocumentationOfTypesAndMembers) {
  struct Case {
    ITypeInfo* info;
    MEMBERID id;
    HRESULT hr;
    const char16_t* name;
    const char16_t* doc;
  };
  ITypeInfo* colors = Info(GUID_TiColorEnum);
  // A null doc means that no text was given, which must come back as a NULL string. The library
  // knows three colours, so 0x40000003 is the first id past the last constant.
  const Case cases[] = {
      {gadget_, MEMBERID_NIL, S_OK, u"ITiGadget", u"A widget with more"},
      {gadget_, 2, S_OK, u"Add", u"Adds two numbers"},
      {gadget_, 20, S_OK, u"Extra", u"Only on gadgets"},
      {gadget_, 3, S_OK, u"Scale", nullptr},
      {gadget_, 999, TYPE_E_ELEMENTNOTFOUND, nullptr, nullptr},
      {colors, MEMBERID_NIL, S_OK, u"TiColorEnum", u"Colours"},
      {colors, 0x40000000, S_OK, u"tcRed", u"Red colour"},
      {colors, 0x40000001, S_OK, u"tcGreen", nullptr},
      {colors, 0x40000003, TYPE_E_ELEMENTNOTFOUND, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    BSTR name = nullptr, doc = nullptr, file = nullptr;
    // Starts at 7 so that the 0 checked below must have been written by the call.
    DWORD ctx = 7;
    EXPECT_EQ(c.info->GetDocumentation(c.id, &name, &doc, &ctx, &file), c.hr) << c.id;
    if (c.hr == S_OK) {
      EXPECT_EQ(Text(name), c.name ? c.name : u"");
      // Compares the pointers as well, because the text comparison after it treats a missing text
      // like an empty one.
      EXPECT_EQ(doc == nullptr, c.doc == nullptr);
      EXPECT_EQ(Text(doc), c.doc ? c.doc : u"");
      EXPECT_EQ(ctx, 0u);
      EXPECT_EQ(file, nullptr);
    }
    SysFreeString(name);
    SysFreeString(doc);
    SysFreeString(file);
  }
  // Every out pointer is optional.
  EXPECT_EQ(gadget_->GetDocumentation(2, nullptr, nullptr, nullptr, nullptr), S_OK);

  BSTR libName = nullptr, libDoc = nullptr;
  // Index -1 stands for the library itself; from 0 upwards the index selects a type.
  ASSERT_EQ(lib_->GetDocumentation(-1, &libName, &libDoc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Text(libName), u"QxTypeInfoTestLib");
  EXPECT_EQ(Text(libDoc), u"Type information test library");
  SysFreeString(libName);
  SysFreeString(libDoc);
  EXPECT_EQ(lib_->GetDocumentation(1000, &libName, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeInfoTest, TypeAndLibraryAttributes) {
  struct Case {
    const GUID* guid;
    TYPEKIND kind;
    WORD funcs, vars, impls;
    WORD flagsSet, flagsClear;
    WORD vtableSlots;
  };
  // The function count covers only what an interface declares itself, while the vtable size
  // includes what it inherits. ITiWidget has 20 functions after the 7 slots of IDispatch, which
  // makes 27, and ITiGadget adds 2 for 29. ITiCustom has 1 after the 3 slots of IUnknown, which
  // makes 4. The implemented types are the one base of an interface, or the interfaces a coclass
  // lists.
  const Case cases[] = {
      {&IID_ITiWidget, TKIND_DISPATCH, 20, 0, 1, TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION, 0,
       27},
      {&IID_ITiGadget, TKIND_DISPATCH, 2, 0, 1, TYPEFLAG_FDUAL, 0, 29},
      {&IID_ITiCustom, TKIND_INTERFACE, 1, 0, 1, TYPEFLAG_FOLEAUTOMATION, TYPEFLAG_FDUAL, 4},
      {&IID_ITiInternal, TKIND_INTERFACE, 1, 0, 1, 0, TYPEFLAG_FOLEAUTOMATION, 4},
      {&GUID_TiColorEnum, TKIND_ENUM, 0, 3, 0, 0, 0, 0},
      {&CLSID_TiWidget, TKIND_COCLASS, 0, 0, 2, TYPEFLAG_FCANCREATE, 0, 0},
      {&CLSID_TiShape, TKIND_COCLASS, 0, 0, 1, 0, TYPEFLAG_FCANCREATE, 0},
  };
  for (const Case& c : cases) {
    ITypeInfo* ti = Info(*c.guid);
    ASSERT_NE(ti, nullptr);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&a), S_OK);
    EXPECT_TRUE(IsEqualGUID(a->guid, *c.guid));
    EXPECT_EQ(a->typekind, c.kind);
    EXPECT_EQ(a->cFuncs, c.funcs);
    EXPECT_EQ(a->cVars, c.vars);
    EXPECT_EQ(a->cImplTypes, c.impls);
    // Every bit of flagsSet must be present and none of flagsClear may be; bits named in neither
    // are left open.
    EXPECT_EQ(a->wTypeFlags & c.flagsSet, c.flagsSet);
    EXPECT_EQ(a->wTypeFlags & c.flagsClear, 0);
    // The size is in bytes, so the slots are multiplied by the size of a pointer.
    EXPECT_EQ(a->cbSizeVft, c.vtableSlots * sizeof(void*));
    EXPECT_EQ(a->memidConstructor, MEMBERID_NIL);
    // The attributes belong to the type information and go back through the same object that gave
    // them.
    ti->ReleaseTypeAttr(a);

    ITypeLib* owner = nullptr;
    UINT index = 99;
    ASSERT_EQ(ti->GetContainingTypeLib(&owner, &index), S_OK);
    EXPECT_EQ(owner, lib_);
    TYPEKIND kind;
    // The index is proved by using it: the library must report the same kind at that place.
    EXPECT_EQ(lib_->GetTypeInfoType(index, &kind), S_OK);
    EXPECT_EQ(kind, c.kind);
    // GetContainingTypeLib hands out a reference of its own, even though the pointer equals lib_.
    owner->Release();
  }

  EXPECT_EQ(lib_->GetTypeInfoCount(), 7u);
  TLIBATTR* la = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&la), S_OK);
  EXPECT_TRUE(IsEqualGUID(la->guid, LIBID_QxTypeInfoTestLib));
  EXPECT_EQ(la->wMajorVerNum, 3);
  EXPECT_EQ(la->wMinorVerNum, 1);
  EXPECT_EQ(la->lcid, 0u);
  lib_->ReleaseTLibAttr(la);

  // Non-null at first, so the check below proves that a failed lookup clears it.
  ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(lib_->GetTypeInfoOfGuid(IID_IDispatch, &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(none, nullptr);
  // The library has 7 types with indexes 0 to 6, so 7 is the first index past the end.
  EXPECT_EQ(lib_->GetTypeInfo(7, &none), TYPE_E_ELEMENTNOTFOUND);
  TYPEKIND kind;
  EXPECT_EQ(lib_->GetTypeInfoType(7, &kind), TYPE_E_ELEMENTNOTFOUND);
}

// A custom interface is called through its vtable as well.
TEST_F(TypeInfoTest, CustomAutomationInterfaceIsInvoked) {
  ITypeInfo* custom = Info(IID_ITiCustom);
  // The name is given in lower case, so the lookup must ignore case here too. The cast is needed
  // because the interface takes pointers to writable text.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"ping")};
  MEMBERID id = 0;
  ASSERT_EQ(custom->GetIDsOfNames(names, 1, &id), S_OK);
  DISPPARAMS dp{nullptr, nullptr, 0, 0};
  Var result;
  // Invoke calls through the vtable of the pointer it is given, so this must be the ITiCustom side
  // of the widget. Another interface of the same object would have a different function in that
  // slot.
  ASSERT_EQ(custom->Invoke(static_cast<ITiCustom*>(&widget_), id, DISPATCH_METHOD, &dp, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.get().lVal, 5);

  // A type that is no interface has nothing to invoke.
  ITypeInfo* colors = Info(GUID_TiColorEnum);
  // 0x40000000 is the id of tcRed, so the id does exist, but it names a constant and not something
  // that can be called.
  EXPECT_EQ(colors->Invoke(&widget_, 0x40000000, DISPATCH_PROPERTYGET, &dp, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(colors->GetIDsOfNames(names, 1, &id), DISP_E_UNKNOWNNAME);
}

}  // namespace
}  // namespace typeinfo_test
