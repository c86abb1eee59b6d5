# Compiles each JUCE module once into one of three static libraries:
#   tolm_juce_base      core, events, data structures, audio, formats, dsp (no display
#                       needed)
#   tolm_juce_graphics  graphics (images, PNG, fonts; no window, no display needed), on
#                       top of tolm_juce_base: the session layer's chart images
#   tolm_juce_gui       gui_basics, gui_extra (colour selector) and the audio device
#                       selector (audio_processors, audio_utils), on top of
#                       tolm_juce_graphics
# JUCE's headers reach the project's code as system headers, so their warnings stay out
# of ours. JUCE's FFT runs on FFTW.

find_package(PkgConfig REQUIRED)
pkg_check_modules(TOLM_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)
pkg_check_modules(TOLM_FFTW REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(TOLM_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(TOLM_JACK REQUIRED IMPORTED_TARGET jack)
pkg_check_modules(TOLM_CURL REQUIRED IMPORTED_TARGET libcurl)

set(TOLM_JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "JUCE modules from Debian's juce-modules-source")
if(NOT EXISTS ${TOLM_JUCE_MODULES_DIR}/juce_core/juce_core.h)
    message(FATAL_ERROR "JUCE modules not found in ${TOLM_JUCE_MODULES_DIR}: install juce-modules-source")
endif()

set(TOLM_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_CURL=1
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_APPLICATION_NAME_STRING="Tolm"
    JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}"
    TOLM_VERSION_STRING="${PROJECT_VERSION}")

if(TOLM_ASSERTIONS OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(APPEND TOLM_JUCE_DEFINITIONS DEBUG=1 _DEBUG=1)
    # Optimised, but with JUCE's assertions and the standard assert() on.
    string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
    string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
else()
    list(APPEND TOLM_JUCE_DEFINITIONS NDEBUG=1)
endif()

set(TOLM_JUCE_BASE_MODULES juce_core juce_events juce_data_structures juce_audio_basics
    juce_audio_devices juce_audio_formats juce_dsp)
set(TOLM_JUCE_GUI_MODULES juce_gui_basics
    # ColourSelector is in gui_extra; AudioDeviceSelectorComponent (the device
    # screen) in audio_utils.
    juce_gui_extra juce_audio_processors juce_audio_utils)

function(tolm_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES" ${ARGN})
    set(sources)
    set(available)
    foreach(m IN LISTS ARG_MODULES)
        list(APPEND sources ${TOLM_JUCE_MODULES_DIR}/${m}/${m}.cpp)
        list(APPEND available JUCE_MODULE_AVAILABLE_${m}=1)
    endforeach()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} SYSTEM PUBLIC ${TOLM_JUCE_MODULES_DIR})
    target_compile_definitions(${name} PUBLIC ${TOLM_JUCE_DEFINITIONS} ${available})
    # JUCE's own sources: no warnings of ours.
    target_compile_options(${name} PRIVATE -w)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

tolm_add_juce_library(tolm_juce_base MODULES ${TOLM_JUCE_BASE_MODULES})
target_link_libraries(tolm_juce_base PUBLIC
    PkgConfig::TOLM_CODECS PkgConfig::TOLM_FFTW PkgConfig::TOLM_ALSA PkgConfig::TOLM_JACK PkgConfig::TOLM_CURL
    rt dl pthread)

pkg_check_modules(TOLM_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
tolm_add_juce_library(tolm_juce_graphics MODULES juce_graphics)
target_link_libraries(tolm_juce_graphics PUBLIC tolm_juce_base PkgConfig::TOLM_FREETYPE)

if(TOLM_ENGINE_ONLY)
    # Built only for a target that needs it (the session layer of the fuzz targets): the
    # engine's own test builds have no use for it.
    set_target_properties(tolm_juce_graphics PROPERTIES EXCLUDE_FROM_ALL ON)
else()
    tolm_add_juce_library(tolm_juce_gui MODULES ${TOLM_JUCE_GUI_MODULES})
    target_link_libraries(tolm_juce_gui PUBLIC tolm_juce_graphics)
endif()
