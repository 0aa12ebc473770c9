/* talvik.h - the robot library: include this one header to get every module. */
#ifndef TALVIK_H
#define TALVIK_H

#include "system.h"
#include "message.h"
#include "serial.h"
#include "lcd.h"
#include "key.h"
#include "hdt.h"
#include "improc.h"
#include "vomega.h"
#include "psd_sensors.h"
#include "camera.h"

#endif
