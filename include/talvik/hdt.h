/* hdt.h - the hardware description table (HDT): the robot's text file of
 * devices and calibration tables.
 *
 * Validation, listing, entry and table lookup, and one loader per device kind
 * that turns the file's lines into heap-allocated singly linked lists in file
 * order. Every list belongs to the caller and is freed with its clear
 * function. Functions take the file's path (or an open file); the module has
 * no default path and keeps no state between calls.
 * Depends on: the C library only.
 */
#ifndef TALVIK_HDT_H
#define TALVIK_HDT_H

#include <stdio.h> /* Required for: FILE */

#ifdef __cplusplus
extern "C" {
#endif
/* Exported from libtalvik.so, which builds with hidden visibility. */
#pragma GCC visibility push(default)

/* Size of every text field of a record, terminator included. */
#define HDT_MAX_NAMECHAR 80
/* Number of names in HDTEntryTypes. */
#define HDT_MAX_ENTRY_TYPES 9

/* The entry kinds that the validator and the lister know, in their order. */
extern const char* const HDTEntryTypes[HDT_MAX_ENTRY_TYPES];

/* One calibration table (a TABLE block). */
typedef struct HDT_TABLE {
    struct HDT_TABLE* next;
    char name[HDT_MAX_NAMECHAR];
    int count;
    int* values; /* count values, malloc'd; NULL when count is 0 */
} HDT_TABLE;

/* One entry line handed to the caller, who frees `line`. */
typedef struct HDT_ENTRY {
    int size;   /* size of the buffer behind line */
    char* line; /* the line without its line feed */
} HDT_ENTRY;

/* The table-bearing records (PSD, MOTOR, SERVO) share their first four fields,
 * which HDTLoadTable relies on. */
typedef struct HDT_PSD {
    struct HDT_PSD* next;
    char name[HDT_MAX_NAMECHAR];
    char tablename[HDT_MAX_NAMECHAR];
    HDT_TABLE* table;
    int number;
} HDT_PSD;

typedef struct HDT_MOTOR {
    struct HDT_MOTOR* next;
    char name[HDT_MAX_NAMECHAR];
    char tablename[HDT_MAX_NAMECHAR];
    HDT_TABLE* table;
    int number;
} HDT_MOTOR;

typedef struct HDT_SERVO {
    struct HDT_SERVO* next;
    char name[HDT_MAX_NAMECHAR];
    char tablename[HDT_MAX_NAMECHAR];
    HDT_TABLE* table;
    int number;
    int low;
    int high;
} HDT_SERVO;

typedef struct HDT_ENCODER {
    struct HDT_ENCODER* next;
    char name[HDT_MAX_NAMECHAR];
    char motorname[HDT_MAX_NAMECHAR]; /* left empty by the loader; filled by the caller */
    HDT_MOTOR* motor;                 /* set by HDTLinkENC2MOT */
    int number;
    int clickspm;
} HDT_ENCODER;

typedef struct HDT_CAM {
    struct HDT_CAM* next;
    char name[HDT_MAX_NAMECHAR];
    int regaddr;
    int ucb1400io;
    int width;
    int height;
} HDT_CAM;

/* Drive types. */
#define HDT_DRIVE_DIFFERENTIAL 0
#define HDT_DRIVE_ACKERMANN 1
#define HDT_DRIVE_OMNI 4

typedef struct HDT_DRIVE {
    struct HDT_DRIVE* next;
    char name[HDT_MAX_NAMECHAR];
    char encname1[HDT_MAX_NAMECHAR];
    char encname2[HDT_MAX_NAMECHAR];
    char encname3[HDT_MAX_NAMECHAR];
    char encname4[HDT_MAX_NAMECHAR];
    HDT_ENCODER* enc1; /* set by HDTLinkDRV2ENC */
    HDT_ENCODER* enc2;
    HDT_ENCODER* enc3;
    HDT_ENCODER* enc4;
    int type;
    int wheeldist;
    int axesdist;
    int dwheeldist;
} HDT_DRIVE;

typedef struct HDT_IRTV {
    struct HDT_IRTV* next;
    char name[HDT_MAX_NAMECHAR];
    int type;
    int length;
    int togmask;
    int invmask;
    int mode;
    int buffsize;
    int delay;
} HDT_IRTV;

typedef struct HDT_ADC {
    struct HDT_ADC* next;
    char name[HDT_MAX_NAMECHAR];
    char procname[HDT_MAX_NAMECHAR];
    int constant;
} HDT_ADC;

typedef struct HDT_COM {
    struct HDT_COM* next;
    char name[HDT_MAX_NAMECHAR];
    char device[HDT_MAX_NAMECHAR];
} HDT_COM;

/* Generic access. */
int HDTValidate(const char* filename);
int HDTListEntry(const char* filename, HDT_ENTRY* entries, int capacity);
int HDTFindEntry(FILE* fp, const char* keyword, HDT_ENTRY* entry);
int HDTFindTable(FILE* fp, const char* tablename, HDT_TABLE* table);
/* devices: the head of an HDT_PSD, HDT_MOTOR or HDT_SERVO list. */
HDT_TABLE* HDTLoadTable(const char* filename, void* devices);
int HDTClearTable(HDT_TABLE* tables);

/* Device loaders: every valid entry in file order when name is NULL, else the
 * first valid entry of that name alone; NULL when there is none. */
HDT_CAM* HDTLoadCAM(const char* filename, const char* name);
HDT_MOTOR* HDTLoadMOTOR(const char* filename, const char* name);
HDT_ENCODER* HDTLoadENCODER(const char* filename, const char* name);
HDT_PSD* HDTLoadPSD(const char* filename, const char* name);
HDT_SERVO* HDTLoadSERVO(const char* filename, const char* name);
HDT_DRIVE* HDTLoadDRIVE(const char* filename, const char* name);
HDT_IRTV* HDTLoadIRTV(const char* filename, const char* name);
HDT_ADC* HDTLoadADC(const char* filename, const char* name);
HDT_COM* HDTLoadCOM(const char* filename, const char* name);

int HDTClearCAM(HDT_CAM* list);
int HDTClearMOTOR(HDT_MOTOR* list);
int HDTClearENCODER(HDT_ENCODER* list);
int HDTClearPSD(HDT_PSD* list);
int HDTClearSERVO(HDT_SERVO* list);
int HDTClearDRIVE(HDT_DRIVE* list);
int HDTClearIRTV(HDT_IRTV* list);
int HDTClearADC(HDT_ADC* list);
int HDTClearCOM(HDT_COM* list);

/* Links: 0 when everything was found, else minus the number of failures. */
int HDTLinkENC2MOT(HDT_ENCODER* encoders, HDT_MOTOR* motors);
int HDTLinkDRV2ENC(HDT_DRIVE* drives, HDT_ENCODER* encoders);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
