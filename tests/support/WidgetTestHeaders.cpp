// Compiles the widget tests' shared headers once; see tests/CMakeLists.txt.
