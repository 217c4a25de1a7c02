# Compiler settings shared by every target of our own.

option(KAVRO_FUZZ "Build the fuzz targets with libFuzzer (clang only; implies KAVRO_SANITIZE)" OFF)
if(KAVRO_FUZZ)
    set(KAVRO_SANITIZE ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(KAVRO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Programs resolve their symbols at start and then keep their relocation tables read-only, as
# Debian links its own packages.
add_link_options(LINKER:-z,relro LINKER:-z,now)

function(kavro_set_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion
        -Wsuggest-override -Wnon-virtual-dtor)
    if(KAVRO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A Qt Test executable registered with ctest; widget tests run on the offscreen platform.
function(kavro_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBRARIES})
    kavro_set_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()

# An end-to-end test: a bash script that drives the real programs. It may exit 77 to be skipped.
function(kavro_add_e2e_test name script)
    add_test(NAME ${name} COMMAND bash ${script})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "KAVRO_BUILD_DIR=${CMAKE_BINARY_DIR};KAVRO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
        SKIP_RETURN_CODE 77
        TIMEOUT 300
        LABELS e2e)
endfunction()
