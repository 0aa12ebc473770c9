/* talvik.h - the robot library: include this one header to get every module. */
#ifndef TALVIK_H
#define TALVIK_H

#include "system.h"
#include "serial.h"
#include "vomega.h"

#endif
