# Adds the folder itself when it has a CMakeLists.txt, otherwise every direct
# subfolder that has one.
function(tamarindle_add_layer_dirs dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# tamarindle_library(NAME DIRS dir... [PUBLIC_LIBS lib...] [PRIVATE_LIBS lib...])
# tamarindle_library(NAME SOURCES file... [PUBLIC_LIBS lib...] [PRIVATE_LIBS lib...])
# A static library of every .cpp/.c file in the given folders (relative to the
# calling CMakeLists.txt), or of the files named, with the repository root on
# the include path.
function(tamarindle_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_DIRS AND NOT ARG_SOURCES)
    set(ARG_DIRS .)
  endif()
  set(sources ${ARG_SOURCES})
  foreach(d IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c")
    list(APPEND sources ${found})
  endforeach()
  list(SORT sources)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# tamarindle_test(NAME LABELS label... LIBS lib... [DIRS dir...])
# One GoogleTest program of every .cpp in the given folders (default: the
# calling folder), registered test by test with CTest under the labels.
# Each program links only the libraries it names.
function(tamarindle_test name)
  cmake_parse_arguments(ARG "" "" "LABELS;LIBS;DIRS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(d IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  list(SORT sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tamarindle_testmain)
  target_compile_definitions(${name} PRIVATE
    TAMARINDLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TAMARINDLE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Suites whose name starts with "Large" are slow: they carry the "large"
  # label, which the default run leaves out.
  gtest_discover_tests(${name}
    TEST_FILTER "-Large*"
    TEST_LIST ${name}_TESTS
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  gtest_discover_tests(${name}
    TEST_FILTER "Large*"
    TEST_LIST ${name}_LARGE_TESTS
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  # gtest_discover_tests flattens a list given as a property value (LABELS
  # "core;large" became two words), so the labels are set by a script that
  # CTest runs after the discovered tests are defined.
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_script}"
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
    "endforeach()\n"
    "foreach(test IN LISTS ${name}_LARGE_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS};large\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()
