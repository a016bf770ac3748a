# Bullet, as for the dynamics benchmark.
include(${CMAKE_CURRENT_SOURCE_DIR}/dynamics.cmake)
