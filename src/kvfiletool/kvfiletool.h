// The settings module: the record and its table, access to its rows, the
// constraint list, and both settings files.
#pragma once

#include "kvfiletool/constraint_list.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/line_scanner.h"
#include "kvfiletool/param_access.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
