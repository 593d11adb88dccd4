# The type library of the collection tests: testcoll.idl compiled by the IDL compiler into the
# module qx_testcoll_typelib (its type information and its TYPELIB resource). The test program
# uses the generated header and registers the module's type library in its temporary registry.
set(_tc_gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${_tc_gen})
quodex_idl_compile(${CMAKE_CURRENT_SOURCE_DIR}/testcoll.idl
  HEADER ${_tc_gen}/testcoll_i.h
  TYPEINFO ${_tc_gen}/testcoll_typeinfo.cpp SYMBOL kTypeLib_QxTestCollectionLib)
quodex_embed_resources(${_tc_gen}/testcoll_resources.cpp TYPELIB kTypeLib_QxTestCollectionLib)
add_library(qx_testcoll_typelib MODULE ${_tc_gen}/testcoll_typeinfo.cpp ${_tc_gen}/testcoll_resources.cpp)
target_link_libraries(qx_testcoll_typelib PRIVATE platform)
target_include_directories(qx_testcoll_typelib PRIVATE ${_tc_gen})
set_target_properties(qx_testcoll_typelib PROPERTIES CXX_VISIBILITY_PRESET hidden)

if(TARGET test_foundation)
  target_include_directories(test_foundation PRIVATE ${_tc_gen})
  target_compile_definitions(test_foundation PRIVATE
    QX_TESTCOLL_TYPELIB_PATH="$<TARGET_FILE:qx_testcoll_typelib>")
  add_dependencies(test_foundation qx_testcoll_typelib)
endif()

# The round trips use the host's serialization context.
if(TARGET test_foundation AND TARGET quodex_host)
  target_link_libraries(test_foundation PRIVATE quodex_host)
endif()
