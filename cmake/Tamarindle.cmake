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

# tamarindle_library(NAME DIRS dir... [EXCLUDE file...] [PUBLIC_LIBS lib...] [PRIVATE_LIBS lib...])
# tamarindle_library(NAME SOURCES file... [PUBLIC_LIBS lib...] [PRIVATE_LIBS lib...])
# A static library of every .cpp/.c file in the given folders (relative to the
# calling CMakeLists.txt) but those excluded, or of the files named, with the
# repository root on the include path.
function(tamarindle_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;SOURCES;EXCLUDE;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_DIRS AND NOT ARG_SOURCES)
    set(ARG_DIRS .)
  endif()
  set(sources ${ARG_SOURCES})
  foreach(d IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c")
    list(APPEND sources ${found})
  endforeach()
  # The globbed paths go through "./" for the calling folder itself.
  foreach(source IN LISTS sources)
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE relative)
    cmake_path(NORMAL_PATH relative)
    if(relative IN_LIST ARG_EXCLUDE)
      list(REMOVE_ITEM sources "${source}")
    endif()
  endforeach()
  list(SORT sources)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  # The engine's libraries are listed for the test that keeps Qt out of them.
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(folder MATCHES "^(core|engines|entry|platform/image|platform/lazy|platform/media|platform/pdf)(/|$)")
    set_property(GLOBAL APPEND PROPERTY TAMARINDLE_ENGINE_LIBRARIES ${name})
  endif()
endfunction()

# tamarindle_app_library(AREA [DIRS dir... | SOURCES file...] [EXCLUDE file...] [QT component...] [LIBS lib...])
# The application layer's static library tamarindle_app_<area> of every .cpp
# in the given folders (default: the calling folder) but those excluded, or of
# the files named, with moc and rcc, linked with the named Qt components and
# libraries. Every such library joins the global list
# TAMARINDLE_APP_LIBRARIES, which the desktop program links.
function(tamarindle_app_library area)
  cmake_parse_arguments(ARG "" "" "DIRS;SOURCES;EXCLUDE;QT;LIBS" ${ARGN})
  set(name tamarindle_app_${area})
  list(TRANSFORM ARG_QT PREPEND "Qt6::" OUTPUT_VARIABLE qt)
  tamarindle_library(${name} DIRS ${ARG_DIRS} SOURCES ${ARG_SOURCES} EXCLUDE ${ARG_EXCLUDE} PUBLIC_LIBS ${qt} ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  set_property(GLOBAL APPEND PROPERTY TAMARINDLE_APP_LIBRARIES ${name})
endfunction()

# tamarindle_link_guard(FOLDER)
# A program outside the application folder that starts helpers or engine
# workers (a test or a benchmark) finds the guard they start through
# (core/sys/Spawn.h) and the engine worker (entry/client/EngineWorkers.h) by
# links beside it to the staged ones.
function(tamarindle_link_guard folder)
  file(CREATE_LINK "${TAMARINDLE_APP_DIR}/libexec/tamarindle-guard" "${folder}/tamarindle-guard" SYMBOLIC)
  file(CREATE_LINK "${TAMARINDLE_APP_DIR}/libexec/tamarindle-engine" "${folder}/tamarindle-engine" SYMBOLIC)
endfunction()

# tamarindle_test(NAME [QT] [BUS | X11] LABELS label... LIBS lib... [DIRS dir...])
# One GoogleTest program of every .cpp in the given folders (default: the
# calling folder), registered test by test with CTest under the labels.
# Each program links only the libraries it names. QT gives it the Qt test main
# (a QApplication on the offscreen platform) and runs moc on its sources.
# BUS runs each test on a session bus of its own (dbus-run-session with
# tests/support/session-bus.conf.in: only the tests' own services can be
# activated) and with XDG folders of its own (tests/support/with-private-xdg),
# labelled "dbus". X11 adds an X server of its own
# (tests/support/with-x11: Xvfb, and Qt on xcb) around that bus, labelled
# "x11". tests/support/with-test-session puts them together.
function(tamarindle_test name)
  cmake_parse_arguments(ARG "QT;BUS;X11" "" "LABELS;LIBS;DIRS" ${ARGN})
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
  tamarindle_link_guard("${CMAKE_CURRENT_BINARY_DIR}")
  add_dependencies(${name} tamarindle_engine)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tamarindle_qttestmain)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tamarindle_testmain)
  endif()
  # Read when the tests are discovered, so set before. Every test on a bus
  # also has XDG folders of its own. The discovery lists the tests through
  # the same command, which starts the program directly for a listing.
  set(session "${PROJECT_SOURCE_DIR}/tests/support/with-test-session")
  set(bus_config "${PROJECT_BINARY_DIR}/tests/session-bus.conf")
  if(ARG_X11)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${session};--x11;${bus_config}")
    list(APPEND ARG_LABELS x11)
  elseif(ARG_BUS)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${session};${bus_config}")
    list(APPEND ARG_LABELS dbus)
  endif()
  # Suites whose name starts with "Large" are slow: they carry the "large"
  # label, which the default run leaves out. A listing takes well under a
  # second; the discovery's limit only stops a program that hangs, and is
  # wide so that a busy machine never reaches it.
  gtest_discover_tests(${name}
    TEST_FILTER "-Large*"
    TEST_LIST ${name}_TESTS
    DISCOVERY_TIMEOUT 300
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  gtest_discover_tests(${name}
    TEST_FILTER "Large*"
    TEST_LIST ${name}_LARGE_TESTS
    DISCOVERY_TIMEOUT 300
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
