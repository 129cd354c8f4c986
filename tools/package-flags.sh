# Sourced by the scripts that build the program as the Debian package ships
# it: sets package_options, the CMake options of a Release build with
# Debian's hardening flags. The tests' build uses them too, so that the
# package is made from the very objects the tests ran.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# gold links the program and the tests' sixty-odd executables in a quarter
# of the time.
export DEB_LDFLAGS_MAINT_APPEND="-Wl,--as-needed -fuse-ld=gold"
# The package's program is stripped and no debug package is made, so debug
# information would only be compiled to be thrown away, at a third of the
# compile time.
export DEB_CXXFLAGS_MAINT_STRIP=-g
# CMake does not read CPPFLAGS, so the preprocessor's share (_FORTIFY_SOURCE)
# goes in with the compiler flags.
package_options=(-DCMAKE_BUILD_TYPE=Release
                 "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
                 "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)")
