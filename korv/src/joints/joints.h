// Every joint class, for the code that creates joints of any type.
#ifndef KORV_SRC_JOINTS_JOINTS_H
#define KORV_SRC_JOINTS_JOINTS_H

#include "joint.h"
#include "ball.h"
#include "contact.h"
#include "amotor.h"
#include "lmotor.h"
#include "plane2d.h"
#include "dball.h"
#include "dhinge.h"
#include "transmission.h"
#include "hinge.h"
#include "slider.h"
#include "fixed.h"
#include "null.h"
#include "hinge2.h"
#include "universal.h"
#include "pu.h"
#include "pr.h"
#include "piston.h"

#endif
