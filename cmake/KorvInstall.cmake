# Install rules: the interface headers, the shared library (the DLL and its import library on
# Windows), a CMake package giving the imported target korv::korv and a pkg-config file. Every
# path in the package files is relative to the installed tree, so the tree can be moved.
include(CMakePackageConfigHelpers)

set(KORV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korv)

# Every header of include/korv, also those added later, without listing them here.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/korv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

install(TARGETS korv EXPORT korvTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT korvTargets NAMESPACE korv:: DESTINATION ${KORV_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/korvConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/korvConfig.cmake
    INSTALL_DESTINATION ${KORV_PACKAGE_DIR}
    NO_SET_AND_CHECK_MACRO)
# The soname carries the major version, so any release of the same major version will do; the
# version file also refuses a package of the other pointer width.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/korvConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/korvConfig.cmake
              ${CMAKE_BINARY_DIR}/package/korvConfigVersion.cmake
        DESTINATION ${KORV_PACKAGE_DIR})

# The way up from lib/pkgconfig (or wherever the library directory is put) to the prefix.
file(RELATIVE_PATH KORV_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" KORV_PC_TO_PREFIX "${KORV_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/korv.pc.in ${CMAKE_BINARY_DIR}/package/korv.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/korv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
