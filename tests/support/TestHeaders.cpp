// Compiles the tests' shared headers once; see tests/CMakeLists.txt.
