/*
 * Not compiled: the build runs only the preprocessor over this file, and
 * write_interpose_exports.cmake turns each <name> it leaves into a line of qnhost's dynamic
 * list, so that every watched function is exported and none by a list of its own.
 */
#include "realtime/interpose_watched.h"

#define QN_EXPORT_NAME(name) <name>
#define QN_EXPORT_CALL(result, name, parameters, arguments) <name>

QN_HEAP_CALLS(QN_EXPORT_NAME)
QN_FIXED_CALLS(QN_EXPORT_CALL)
QN_VARIADIC_CALLS(QN_EXPORT_NAME)
QN_LOADER_CALLS(QN_EXPORT_NAME)
QN_STATE_CALLS(QN_EXPORT_NAME)
QN_END_CALLS(QN_EXPORT_NAME)
