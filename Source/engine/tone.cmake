# SPDX-License-Identifier: GPL-3.0-or-later
# Voice tone (envelope, saturation, filter) and the output stage (diffusion, level, limiter).
target_sources(quillmere PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Envelope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SVFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AllPassDiffuser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputStage.cpp)
target_sources(quillmere PRIVATE ${CMAKE_CURRENT_LIST_DIR}/OutputLimiter.cpp)
