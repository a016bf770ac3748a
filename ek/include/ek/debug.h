// The component's two kinds of failed test. EK_ASSERT guards the component's own consistency; when
// an installed procedure returns, the operation goes on. EK_CHECK guards system calls that must
// not fail (locking a mutex): the process stops whatever the procedure does, so an operation never
// continues without the lock it asked for. Without a procedure both end in the system's assertion
// routine with the text "EK__ASSERT_HANDLER(<condition>)" or "EK__CHECK_HANDLER(<condition>)".
// Both stay on in every build: they do not depend on NDEBUG.
#ifndef EK_DEBUG_H
#define EK_DEBUG_H

#include <ek/customization.h>

namespace korvek {

// Does not return for AFS_CHECK, nor for either kind without a procedure.
void HandleAssertionFailure(EASSERTIONFAILURESEVERITY fsFailureSeverity,
                            const char *szAssertionExpression, const char *szSystemRoutineText,
                            const char *szAssertionFileName, unsigned int uiAssertionSourceLine,
                            const char *szFunctionSignature);

} // namespace korvek

#define EK__ASSERTION_FAILED(severity, condition, handler_name)                                \
    ::korvek::HandleAssertionFailure(severity, #condition, handler_name "(" #condition ")",   \
                                     __FILE__, (unsigned int)__LINE__, __PRETTY_FUNCTION__)

#define EK_ASSERT(condition)                                                                   \
    ((condition) ? (void)0 : EK__ASSERTION_FAILED(::korvek::AFS_ASSERT, condition, "EK__ASSERT_HANDLER"))

#define EK_CHECK(condition)                                                                    \
    ((condition) ? (void)0 : EK__ASSERTION_FAILED(::korvek::AFS_CHECK, condition, "EK__CHECK_HANDLER"))

#endif
