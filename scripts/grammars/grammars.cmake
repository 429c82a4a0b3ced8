# The grammars converted from the pinned npm package tm-grammars: fetched into
# the build tree and written into the build's resources folder on every build
# where they are missing or out of date (the script returns at once when they
# are current). Nothing of the package enters the source tree. When npm cannot
# fetch the package, the build stops with the script's error message.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(MORDAX_NPM npm)
if(NOT MORDAX_NPM)
  message(WARNING "npm not found: the build cannot fetch the tm-grammars package for the grammar resources (run scripts/install-deps)")
endif()

add_custom_target(mordax_grammars
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/grammars/tm_grammars.py
          --work ${CMAKE_BINARY_DIR}/npm-tm-grammars
          --out ${MORDAX_BUILD_RESOURCES}
  COMMENT "Grammar resources from tm-grammars"
  VERBATIM)
add_dependencies(mordax_resources mordax_grammars)
