# cmake -DCHECKER=<CheckRooms.cmake> -DWORK=<folder in the build tree> -P room_rules_check.cmake
# Each case is a one-file tree: the file, its include, and whether the check
# must pass.
cmake_minimum_required(VERSION 3.25)
set(cases
  "internal/ui/recognition/a.cpp|internal/ui/translation/TranslationRoad.h|fail"
  "internal/ui/translation/a.cpp|internal/ui/recognition/ASRControl.h|fail"
  "internal/ui/translation/a.cpp|internal/ui/subtitles/ProjCueStore.h|pass"
  "internal/ui/live/a.cpp|internal/ui/recognition/ASRControl.h|pass"
  "internal/ui/runtime/a.h|internal/ui/subtitles/ProjCueStore.h|fail"
  "internal/ui/runtime/a.h|toolkit/Window.h|fail"
  "internal/ui/subtitles/a.h|GLFW/glfw3.h|fail"
  "internal/ui/live/a.h|toolkit/Geometry.h|fail"
  "internal/ui/look/a.h|toolkit/Window.h|pass"
  "internal/ui/look/a.h|internal/ui/overlay/OverlayText.h|fail"
  "internal/ui/overlay/a.h|internal/ui/look/Colors.h|pass"
  "internal/ui/a.h|internal/core/Clock.h|fail"
  "internal/ui/nowhere/a.h|internal/core/Clock.h|fail"
  "internal/asr/a.h|internal/ui/runtime/DiagLog.h|fail"
  "internal/asr/a.h|toolkit/Geometry.h|fail"
  "toolkit/a.h|internal/core/Clock.h|pass"
  "toolkit/a.h|internal/translate/Languages.h|fail"
  "toolkit/widget/a.h|internal/ui/look/Colors.h|fail"
  "internal/ui/app/a.h|internal/ui/subtitles/DisplayMode.h|pass"
  "internal/ui/app/a.h|internal/ui/live/LiveJoint.h|fail"
  "internal/ui/display/a.cpp|internal/ui/app/LivePort.h|pass"
  "internal/ui/display/a.cpp|internal/ui/live/LiveJoint.h|fail"
  "cmd/installer/a.cpp|internal/ui/app/AppContext.h|fail"
  "cmd/launcher/a.cpp|internal/core/Clock.h|pass"
)
set(failures "")
set(i 0)
foreach(c ${cases})
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 file)
  list(GET c 1 inc)
  list(GET c 2 want)
  math(EXPR i "${i} + 1")
  set(tree ${WORK}/case${i})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${file} "#pragma once\n#include \"${inc}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECKER}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(got pass)
  else()
    set(got fail)
  endif()
  if(NOT got STREQUAL want)
    list(APPEND failures "${file} including ${inc}: ${got}, expected ${want}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Room rules:\n  ${text}")
endif()
