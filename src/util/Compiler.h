#ifndef LUM_UTIL_COMPILER_H
#define LUM_UTIL_COMPILER_H

// What the library's compilers differ in, hidden here rather than at each use. The
// library is C++03 with long long (the target's GCC 4.4); tests may include its headers
// from newer C++.

// Placed in a class's private section: the class has no copy constructor or assignment.
// Undefined, so a copy inside the class fails at link time as well.
#define LUM_DISALLOW_COPY(Type) \
  Type(const Type&);            \
  Type& operator=(const Type&)

// A compile-time check at namespace or block scope: an array of negative size otherwise,
// named after the message (an identifier).
#define LUM_STATIC_ASSERT_JOIN2(a, b) a##b
#define LUM_STATIC_ASSERT_JOIN(a, b) LUM_STATIC_ASSERT_JOIN2(a, b)
#define LUM_STATIC_ASSERT(condition, message)                                    \
  typedef char LUM_STATIC_ASSERT_JOIN(message##_line_, __LINE__)[(condition) ? 1 : -1] \
      __attribute__((unused))

// A definition kept for its side effect (a registration at load time) and never read.
#define LUM_UNUSED __attribute__((unused))

// Storage aligned to n bytes: a cache line, or the alignment of an object placed in it.
#define LUM_ALIGNED(n) __attribute__((aligned(n)))

// Where the largest alignment any object needs is wanted (placement storage).
#define LUM_MAX_ALIGN __attribute__((aligned))

// A function the undefined-behaviour checker leaves out of its null-reference check:
// the handler of abi::__forced_unwind binds a reference to an exception that has no
// object. Older compilers have neither the attribute nor the checker.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 8)
#define LUM_NO_SANITIZE_NULL __attribute__((no_sanitize("null")))
#else
#define LUM_NO_SANITIZE_NULL
#endif

#endif
