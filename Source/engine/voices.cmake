# SPDX-License-Identifier: GPL-3.0-or-later
# Window grid, voices and window playback.
target_sources(quillmere PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WindowGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowPlayback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoiceEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoiceMix.cpp)
