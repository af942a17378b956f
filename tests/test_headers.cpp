// Compiles the tests' precompiled header (see CMakeLists.txt); nothing else.
