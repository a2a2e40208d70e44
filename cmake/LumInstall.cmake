include(CMakePackageConfigHelpers)

install(TARGETS lum lumhost EXPORT LumTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/lum DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT LumTargets NAMESPACE Lum:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lum)

configure_package_config_file(cmake/LumConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/LumConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lum)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/LumConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LumConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/LumConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lum)

file(RELATIVE_PATH LUM_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
string(REGEX REPLACE "/$" "" LUM_PC_TO_PREFIX "${LUM_PC_TO_PREFIX}")
configure_file(cmake/lum.pc.in ${CMAKE_CURRENT_BINARY_DIR}/lum.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lum.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
