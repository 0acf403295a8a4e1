# SPDX-License-Identifier: GPL-3.0-or-later
# Sample decoding, tempo estimate, sample copies and sample lookup.
target_sources(quillmere PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SampleDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TempoEstimate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SampleCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SampleLocator.cpp)
