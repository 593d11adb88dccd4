# The type library of the type-information tests: typeinfo_test.idl compiled by the IDL compiler
# into the module qx_typeinfo_testlib (its type information and its TYPELIB resource); the test
# program uses the generated header and loads the module through LoadTypeLib/LoadRegTypeLib.
set(_ti_gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${_ti_gen})
quodex_idl_compile(${CMAKE_CURRENT_SOURCE_DIR}/typeinfo_test.idl
  HEADER ${_ti_gen}/typeinfo_test_i.h
  TYPEINFO ${_ti_gen}/typeinfo_test_typeinfo.cpp SYMBOL kTypeLib_QxTypeInfoTestLib)
quodex_embed_resources(${_ti_gen}/typeinfo_test_resources.cpp TYPELIB kTypeLib_QxTypeInfoTestLib)
add_library(qx_typeinfo_testlib MODULE ${_ti_gen}/typeinfo_test_typeinfo.cpp ${_ti_gen}/typeinfo_test_resources.cpp)
target_link_libraries(qx_typeinfo_testlib PRIVATE platform)
target_include_directories(qx_typeinfo_testlib PRIVATE ${_ti_gen})
set_target_properties(qx_typeinfo_testlib PROPERTIES CXX_VISIBILITY_PRESET hidden)

if(TARGET test_platform_com)
  target_include_directories(test_platform_com PRIVATE ${_ti_gen})
  target_compile_definitions(test_platform_com PRIVATE
    QX_TYPEINFO_TESTLIB_PATH="$<TARGET_FILE:qx_typeinfo_testlib>"
    QX_PYTHON_PATH="${Python3_EXECUTABLE}"
    QX_IDLC_PATH="${QUODEX_IDLC}")
  add_dependencies(test_platform_com qx_typeinfo_testlib)
endif()
