# Builds the demo site folder from scratch; run by the demo_site target.
foreach(var TEMPLATE CLIENT INPUT OUT FAKE_JAVA MANIFEST DEVSITE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "assemble.cmake needs -D${var}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/avatars")
file(COPY "${TEMPLATE}/" DESTINATION "${OUT}")

foreach(platform linux windows)
  set(client "${OUT}/client/${platform}")
  file(COPY "${CLIENT}/" DESTINATION "${client}")
  file(MAKE_DIRECTORY "${client}/runtime/bin")
  file(COPY_FILE "${FAKE_JAVA}" "${client}/runtime/bin/java")
  file(CHMOD "${client}/runtime/bin/java" PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  run("${MANIFEST}" --client "${client}" --input "${INPUT}" --out "${client}/manifest.json")
endforeach()

# The default avatar: a plain figure drawn here, no image taken from anywhere.
if(IMAGEMAGICK)
  run("${IMAGEMAGICK}" -size 128x128 "xc:#23252f"
      -fill "#ef8354" -draw "circle 64,50 64,24"
      -draw "ellipse 64,132 46,42 180,360"
      -strip "${OUT}/avatars/default.png")
endif()

# Development account demo / demo.
set(password_file "${OUT}.password")
file(WRITE "${password_file}" "demo\n")
execute_process(COMMAND "${DEVSITE}" add-user --root "${OUT}" demo
                INPUT_FILE "${password_file}" RESULT_VARIABLE result)
file(REMOVE "${password_file}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot create the demo account")
endif()
