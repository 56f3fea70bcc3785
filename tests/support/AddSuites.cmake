# Run by CTest when it starts (a test include file): lists the tests of one
# executable and adds one CTest entry per GoogleTest suite, which runs that
# suite's tests in one process. Starting a sanitized process that loads the
# application's libraries and makes a QApplication costs about as much as a
# small test, so one process per test spent most of the run starting them.
# Expects: exe, target, properties (a list of name;value pairs), apart (suites
# listed test by test), long (suites that start first).
execute_process(COMMAND env LC_ALL=fr_FR.UTF-8 QT_QPA_PLATFORM=offscreen
                        "${exe}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  # A failing entry says that the executable could not even list its tests.
  add_test("${target}/NOT_LISTED" "${exe}" --gtest_list_tests)
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(split OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ .][^ .]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    # The suites named in `apart` (their instantiation's prefix left aside)
    # give one entry per test instead: each of their tests drives a browser
    # long enough that the suite in one process outlasts the rest of the run.
    string(REGEX REPLACE "^.*/" "" bare "${suite}")
    list(FIND apart "${bare}" listed)
    if(listed GREATER -1)
      set(split ON)
    else()
      set(split OFF)
      add_test("${target}/${suite}" "${exe}" "--gtest_filter=${suite}.*")
      set_tests_properties("${target}/${suite}" PROPERTIES ${properties})
      list(FIND long "${bare}" first)
      if(first GREATER -1)
        set_tests_properties("${target}/${suite}" PROPERTIES COST 100)
      endif()
    endif()
  elseif(split AND line MATCHES "^  ([^ ]+)")
    set(name "${suite}.${CMAKE_MATCH_1}")
    add_test("${target}/${name}" "${exe}" "--gtest_filter=${name}")
    set_tests_properties("${target}/${name}" PROPERTIES ${properties})
  endif()
endforeach()
