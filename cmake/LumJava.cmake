# lum_java_jar(NAME SOURCE_ROOT dir [CLASSPATH jar...]): compiles every .java below dir
# with the JDK's javac into ${CMAKE_BINARY_DIR}/java/NAME.jar, as target NAME_jar.
set(LUM_JAR "${LUM_JDK_HOME}/bin/jar")
function(lum_java_jar name)
  cmake_parse_arguments(J "" "SOURCE_ROOT" "CLASSPATH;DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${J_SOURCE_ROOT}/*.java)
  set(classes ${CMAKE_BINARY_DIR}/java/${name}.classes)
  set(jarFile ${CMAKE_BINARY_DIR}/java/${name}.jar)
  list(JOIN J_CLASSPATH ":" cp)
  set(cpArgs)
  if(cp)
    set(cpArgs -cp ${cp})
  endif()
  add_custom_command(OUTPUT ${jarFile}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes}
    COMMAND ${LUM_JAVAC} -nowarn --release 8 -Xlint:-options -d ${classes} ${cpArgs} ${sources}
    COMMAND ${LUM_JAR} cf ${jarFile} -C ${classes} .
    DEPENDS ${sources} ${J_CLASSPATH} ${J_DEPENDS}
    COMMENT "Building ${name}.jar"
    VERBATIM)
  add_custom_target(${name}_jar ALL DEPENDS ${jarFile})
  set(${name}_JAR ${jarFile} PARENT_SCOPE)
endfunction()
