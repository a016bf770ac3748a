# The dynamics benchmark compares with Bullet 3 in single precision (the libraries without the
# -float64 suffix), through its own headers' include layout (<btBulletDynamicsCommon.h>).
find_path(KORV_BULLET_INCLUDE_DIR btBulletDynamicsCommon.h PATH_SUFFIXES bullet REQUIRED)
foreach(lib BulletDynamics BulletCollision LinearMath)
    find_library(KORV_BULLET_${lib} ${lib} REQUIRED)
    target_link_libraries(${target} PRIVATE ${KORV_BULLET_${lib}})
endforeach()
# A system include, so that Bullet's own headers do not trip the warning flags.
target_include_directories(${target} SYSTEM PRIVATE ${KORV_BULLET_INCLUDE_DIR})
