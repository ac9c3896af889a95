# Rewrites the scale points of an LV2 bundle's dsp.ttl to plain values:
#   cmake -DTTL=<bundle>/dsp.ttl -P Lv2PlainScalePoints.cmake
#
# JUCE 7.0.5's LV2 writer gives a parameter its plain range (a choice of eleven: 0 to 10) but
# normalised scale points (0, 0.1 ... 1), while its LV2 client reads a value the host sends as a
# plain one. A host that offers the scale points in a menu would send 0.8 for the ninth choice and
# the plug-in would read the second. Scale point i of n is rewritten to minimum + i * (maximum -
# minimum) / (n - 1), which is what JUCE's client maps to choice i. Running it again changes nothing.

if(NOT DEFINED TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2PlainScalePoints: no dsp.ttl given or found: '${TTL}'")
endif()

file(READ "${TTL}" text)
set(result "")
set(rewritten 0)

# One parameter per paragraph; a paragraph is left as it is unless it has scale points.
while(NOT text STREQUAL "")
    string(FIND "${text}" "\n\n" end)
    if(end EQUAL -1)
        set(paragraph "${text}")
        set(text "")
    else()
        math(EXPR cut "${end} + 2")
        string(SUBSTRING "${text}" 0 ${cut} paragraph)
        string(SUBSTRING "${text}" ${cut} -1 text)
    endif()

    string(FIND "${paragraph}" "lv2:scalePoint" hasPoints)
    if(hasPoints EQUAL -1)
        string(APPEND result "${paragraph}")
        continue()
    endif()

    string(REGEX MATCH "lv2:minimum[ \t]+([^ \t\n;]+)" ignored "${paragraph}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:maximum[ \t]+([^ \t\n;]+)" ignored "${paragraph}")
    set(maximum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "^[^\n]*" name "${paragraph}")
    if(NOT minimum MATCHES "^-?[0-9]+$" OR NOT maximum MATCHES "^-?[0-9]+$")
        message(FATAL_ERROR "Lv2PlainScalePoints: ${name} has scale points but no whole-number range (${minimum} to ${maximum})")
    endif()

    # Count the points, then give each its plain value in the order JUCE wrote them.
    set(count 0)
    set(rest "${paragraph}")
    while(rest MATCHES "rdf:value[ \t]+[^ \t\n;]+(.*)$")
        set(rest "${CMAKE_MATCH_1}")
        math(EXPR count "${count} + 1")
    endwhile()

    math(EXPR span "${maximum} - ${minimum}")
    if(count LESS 2)
        message(FATAL_ERROR "Lv2PlainScalePoints: ${name} has fewer than two scale points")
    endif()
    math(EXPR steps "${count} - 1")
    math(EXPR remainder "${span} % ${steps}")
    if(NOT remainder EQUAL 0)
        message(FATAL_ERROR "Lv2PlainScalePoints: ${name}: ${count} scale points do not divide ${minimum} to ${maximum} evenly")
    endif()
    math(EXPR step "${span} / ${steps}")

    set(index 0)
    set(rest "${paragraph}")
    set(done "")
    while(rest MATCHES "^(.*)rdf:value[ \t]+[^ \t\n;]+(.*)$")
        # Greedy: this is the last point still to do, so the points are taken from the end.
        set(before "${CMAKE_MATCH_1}")
        set(after "${CMAKE_MATCH_2}")
        math(EXPR value "${minimum} + (${steps} - ${index}) * ${step}")
        set(done "rdf:value ${value}${after}${done}")
        set(rest "${before}")
        math(EXPR index "${index} + 1")
    endwhile()

    string(APPEND result "${rest}${done}")
    math(EXPR rewritten "${rewritten} + 1")
endwhile()

file(WRITE "${TTL}" "${result}")
message(STATUS "Lv2PlainScalePoints: plain scale points for ${rewritten} parameters in ${TTL}")
