/* The boundary headers must compile as C: a host written in C includes them. */
#include <qn/abi.h>

int qnCHeadersPlugRecordSize(void);
int qnCHeadersPlugRecordSize(void) {
    return (int)sizeof(PlugRecord);
}
