# Hardening for every program the build makes, so that what the tests run is
# what the package ships: stack protector, position-independent executables,
# read-only relocations bound at start-up (full RELRO), and glibc's checked
# string and memory functions. _FORTIFY_SOURCE only works with optimisation,
# so an unoptimised Debug build goes without it, and the sanitizer and fuzz
# builds leave it out because the checked functions hide overflows from
# AddressSanitizer's own checks.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
if(NOT VARNETH_SANITIZE AND NOT VARNETH_FUZZ)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro,-z,now)
