# Third-party libraries found once for the whole tree, as imported targets.
# On Windows (vcpkg) the same names come from the manifest's ports through pkg-config: point
# pkg-config at the installed tree and use vcpkg's own pkgconf.
if(DEFINED VCPKG_INSTALLED_DIR AND DEFINED VCPKG_TARGET_TRIPLET)
    set(_vcpkg_root "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}")
    set(ENV{PKG_CONFIG_PATH} "${_vcpkg_root}/lib/pkgconfig;${_vcpkg_root}/share/pkgconfig")
    find_program(PKG_CONFIG_EXECUTABLE NAMES pkgconf pkg-config
        HINTS "${VCPKG_INSTALLED_DIR}/${VCPKG_HOST_TRIPLET}/tools/pkgconf")
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
if(NOT PLUMORA_FUZZ)
    pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
endif()
