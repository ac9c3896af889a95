set(KESTROVA_GUI_SOURCES
    src/gui/CreateEditor.cpp)
