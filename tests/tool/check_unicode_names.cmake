# cmake -DRUN=<wine-run> -DTOOL=<kelvane-meter.exe> -DWAVE=<a .wav> -DDIR=<scratch> -P check_unicode_names.cmake
# Files named in German, Greek, Japanese and with emoji go through the Windows tool under wine,
# as a folder scan and each named directly, with its pictures, plot and readings written under
# the same names (and into folders of those names).
set(names "Grüße für Jürgen" "Καλημέρα κόσμε" "日本語の音声" "drums 🥁🎶")
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/in")
foreach(name IN LISTS names)
  file(COPY_FILE "${WAVE}" "${DIR}/in/${name}.wav")
endforeach()

# wine reads the command line and the file names in the locale's encoding.
function(meter)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${RUN} ${TOOL} ${ARGN}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kelvane-meter ${ARGN}: exit ${rc}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_file path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "missing: ${path}")
  endif()
endfunction()

meter("${DIR}/in" -o "${DIR}/scan" --json "${DIR}/scan/all.json" -j 2)
string(FIND "${out}" "4 metered, 0 bad input, 0 tool errors" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the folder scan did not meter all four files:\n${out}")
endif()
file(READ "${DIR}/scan/all.json" json)
foreach(name IN LISTS names)
  string(FIND "${out}" "${name}.wav" at)
  string(FIND "${json}" "${name}.wav" inJson)
  if(at EQUAL -1 OR inJson EQUAL -1)
    message(FATAL_ERROR "'${name}.wav' is not in the folder scan's table and JSON:\n${out}")
  endif()
  expect_file("${DIR}/scan/${name}-meter.png")
endforeach()

foreach(name IN LISTS names)
  set(to "${DIR}/one/${name}")
  meter("${DIR}/in/${name}.wav" -o "${to}" --csv "${to}/${name}.csv" --json "${to}/${name}.json" --plot)
  string(FIND "${out}" "${name}.wav" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the report does not name '${name}.wav':\n${out}")
  endif()
  foreach(written "${name}-meter.png" "${name}-plot.png" "${name}.csv" "${name}.json")
    expect_file("${to}/${written}")
  endforeach()
endforeach()
