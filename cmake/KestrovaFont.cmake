# The editor's typeface: Overpass Regular (SIL Open Font License 1.1), taken from a pinned release
# of the @fontsource/overpass npm package at configure time and embedded as binary data. The font
# is never committed; the package and the extracted file are cached in the build tree.

set(KESTROVA_FONT_PACKAGE "@fontsource/overpass")
set(KESTROVA_FONT_VERSION "5.2.8")
set(KESTROVA_FONT_MEMBER "package/files/overpass-latin-400-normal.woff")
# Checked so that a changed or damaged download never ends up in the binary.
set(KESTROVA_FONT_SHA256 "f3544606fcd5c4f7f71ec3a560be61264b59ccc9583bd58d1e0e92b2b1ff3faa")

set(KESTROVA_FONT_DIR "${CMAKE_BINARY_DIR}/font")
set(KESTROVA_FONT_TARBALL "${KESTROVA_FONT_DIR}/fontsource-overpass-${KESTROVA_FONT_VERSION}.tgz")
# The file name gives the resource its name in the binary data: overpassregular_woff.
set(KESTROVA_FONT_FILE "${KESTROVA_FONT_DIR}/overpass-regular.woff")

function(kestrova_font_fail reason)
    message(FATAL_ERROR
        "Cannot obtain the editor font (Overpass Regular from the npm package "
        "${KESTROVA_FONT_PACKAGE}@${KESTROVA_FONT_VERSION}): ${reason}\n"
        "The build needs npm and access to the npm registry once; afterwards the font is cached "
        "in ${KESTROVA_FONT_DIR}.")
endfunction()

function(kestrova_font_check_hash file)
    file(SHA256 "${file}" actual)
    if(NOT actual STREQUAL KESTROVA_FONT_SHA256)
        file(REMOVE "${file}")
        kestrova_font_fail("${file} has SHA-256 ${actual}, expected ${KESTROVA_FONT_SHA256}.")
    endif()
endfunction()

if(NOT EXISTS "${KESTROVA_FONT_FILE}")
    file(MAKE_DIRECTORY "${KESTROVA_FONT_DIR}")

    if(NOT EXISTS "${KESTROVA_FONT_TARBALL}")
        find_program(KESTROVA_NPM npm)
        if(NOT KESTROVA_NPM)
            kestrova_font_fail("npm was not found (install Node.js and npm).")
        endif()

        message(STATUS "Fetching ${KESTROVA_FONT_PACKAGE}@${KESTROVA_FONT_VERSION} with npm pack")
        execute_process(
            COMMAND "${KESTROVA_NPM}" pack "${KESTROVA_FONT_PACKAGE}@${KESTROVA_FONT_VERSION}"
            WORKING_DIRECTORY "${KESTROVA_FONT_DIR}"
            RESULT_VARIABLE npm_result
            OUTPUT_VARIABLE npm_output
            ERROR_VARIABLE npm_error)

        if(NOT npm_result EQUAL 0 OR NOT EXISTS "${KESTROVA_FONT_TARBALL}")
            file(REMOVE "${KESTROVA_FONT_TARBALL}")
            kestrova_font_fail("npm pack failed (exit ${npm_result}):\n${npm_error}")
        endif()
    endif()

    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E tar xzf "${KESTROVA_FONT_TARBALL}" "${KESTROVA_FONT_MEMBER}"
        WORKING_DIRECTORY "${KESTROVA_FONT_DIR}"
        RESULT_VARIABLE tar_result
        ERROR_VARIABLE tar_error)

    if(NOT tar_result EQUAL 0 OR NOT EXISTS "${KESTROVA_FONT_DIR}/${KESTROVA_FONT_MEMBER}")
        # A truncated tarball would fail the same way on every configure: fetch it afresh next time.
        file(REMOVE "${KESTROVA_FONT_TARBALL}")
        kestrova_font_fail("${KESTROVA_FONT_MEMBER} could not be extracted from ${KESTROVA_FONT_TARBALL}:\n${tar_error}")
    endif()

    kestrova_font_check_hash("${KESTROVA_FONT_DIR}/${KESTROVA_FONT_MEMBER}")
    file(RENAME "${KESTROVA_FONT_DIR}/${KESTROVA_FONT_MEMBER}" "${KESTROVA_FONT_FILE}")
    file(REMOVE_RECURSE "${KESTROVA_FONT_DIR}/package")
else()
    kestrova_font_check_hash("${KESTROVA_FONT_FILE}")
endif()

juce_add_binary_data(KestrovaFont
    HEADER_NAME KestrovaFontData.h
    NAMESPACE KestrovaFontData
    SOURCES "${KESTROVA_FONT_FILE}")

set_target_properties(KestrovaFont PROPERTIES POSITION_INDEPENDENT_CODE ON)
