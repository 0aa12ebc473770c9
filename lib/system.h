/* system.h */
#ifndef TALVIK_SYSTEM_H
#define TALVIK_SYSTEM_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
