/* serial.h */
#ifndef TALVIK_SERIAL_H
#define TALVIK_SERIAL_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
