# Every outside library, found once and offered as an imported target, so
# areas link "dep::curl" and never repeat the look-up.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

function(mordax_pkg target)
  pkg_check_modules(_pc_${target} QUIET IMPORTED_TARGET ${ARGN})
  if(_pc_${target}_FOUND)
    add_library(dep::${target} INTERFACE IMPORTED GLOBAL)
    target_link_libraries(dep::${target} INTERFACE PkgConfig::_pc_${target})
  else()
    message(STATUS "optional dependency ${target} (${ARGN}) not found")
  endif()
endfunction()

mordax_pkg(curl libcurl)
mordax_pkg(ssl openssl)
mordax_pkg(sqlite3 sqlite3)
mordax_pkg(plist libplist-2.0)
if(NOT TARGET dep::plist)
  mordax_pkg(plist libplist)
endif()
mordax_pkg(uuid uuid)
mordax_pkg(icu icu-uc icu-i18n)
mordax_pkg(onig oniguruma)
mordax_pkg(uchardet uchardet)
mordax_pkg(minizip minizip)
mordax_pkg(archive libarchive)
mordax_pkg(zlib zlib)
mordax_pkg(ssh2 libssh2)
# The web view stand-in reads pages with libxml2's HTML parser.
mordax_pkg(xml2 libxml-2.0)
# A library's headers only, for code that loads the library itself with
# dlopen on first use: a program that never uses it does not load it (and
# its many dependencies) at start.
function(mordax_pkg_headers target)
  pkg_check_modules(_pc_${target} QUIET ${ARGN})
  if(_pc_${target}_FOUND)
    add_library(dep::${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(dep::${target} INTERFACE ${_pc_${target}_INCLUDE_DIRS})
    target_compile_options(dep::${target} INTERFACE ${_pc_${target}_CFLAGS_OTHER})
  else()
    message(STATUS "optional dependency ${target} (${ARGN}) not found")
  endif()
endfunction()

# The media stand-in loads FFmpeg's libraries (and their ~70 codec
# libraries) when a decoder first opens something.
mordax_pkg_headers(ffmpeg libavformat libavcodec libswresample libavutil libswscale)
# The image code loads libvips (and its ~100 format and document libraries)
# when an image is first decoded or made. VIPSHOME is set to its prefix
# before main (see UIImage.cpp).
mordax_pkg_headers(vips vips)
pkg_get_variable(MORDAX_VIPS_PREFIX vips prefix)

find_package(Boost REQUIRED)
add_library(dep::boost INTERFACE IMPORTED GLOBAL)
target_link_libraries(dep::boost INTERFACE Boost::boost)
target_compile_definitions(dep::boost INTERFACE BOOST_ASIO_NO_DEPRECATED)

find_package(nlohmann_json REQUIRED)
add_library(dep::json INTERFACE IMPORTED GLOBAL)
target_link_libraries(dep::json INTERFACE nlohmann_json::nlohmann_json)
