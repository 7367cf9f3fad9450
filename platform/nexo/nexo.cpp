#include <Nexo/nexo.h>
