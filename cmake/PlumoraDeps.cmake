# Third-party libraries found once for the whole tree, as imported targets.
# On Windows (vcpkg) the same names come from the manifest's ports through pkg-config.
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
if(NOT PLUMORA_FUZZ)
    pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
endif()
