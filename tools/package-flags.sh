# Sourced by the scripts that build the program as the Debian package ships
# it: sets package_options, the CMake options of a Release build with
# Debian's hardening flags. The tests' build uses them too, so that the
# package is made from the very objects the tests ran.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_LDFLAGS_MAINT_APPEND=-Wl,--as-needed
# CMake does not read CPPFLAGS, so the preprocessor's share (_FORTIFY_SOURCE)
# goes in with the compiler flags.
package_options=(-DCMAKE_BUILD_TYPE=Release
                 "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
                 "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)")
