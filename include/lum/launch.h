/* The host's entry into the library, for C and C++ hosts alike. Needs no other header:
 * a host that only launches builds without the JDK's headers. */
#ifndef LUM_LAUNCH_H
#define LUM_LAUNCH_H

#if defined(LUM_BUILDING)
#define LUM_LAUNCH_API __attribute__((visibility("default")))
#else
#define LUM_LAUNCH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Launches the Java VM and runs mainClass.main(String[]). mainClass is the class name
 * with slashes, as the VM's class lookup takes it ("com/example/Main"). argv[0] is the
 * host's program path and is not used; argv[1..argc-1] are the launch arguments: words
 * beginning "-@" become VM options, the others arguments of main. The strings must stay
 * valid and writable until the call returns. Returns 0 when main returned normally, -1
 * on any failure; a Java exit call ends the process with its status instead. Once per
 * process. */
LUM_LAUNCH_API int launchLum(const char* mainClass, int argc, char** argv);

#ifdef __cplusplus
}
#endif

#endif
