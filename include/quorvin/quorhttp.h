/* Contract of the HTTP transport library ("QuorHTTP.so").
 *
 * All of the monitor's HTTP goes through this library: a server that hands
 * every request for a path to that path's handler, asynchronous clients
 * ("senders") that report each exchange to a completion callback, and a body
 * cipher. The monitor loads it by name from the program folder and binds the
 * entries into a table; a program that must not see the prototypes defines
 * QUORVIN_NO_PROTOTYPES before including this file and uses the pointer
 * types only.
 *
 * Every entry and every callback uses the C calling convention. Texts are
 * NUL-terminated byte strings. Callbacks run on the library's threads, several
 * at a time, never on the caller's.
 *
 * Records. The request and response records keep the layout the contract
 * fixes for 32-bit programs. On a 64-bit system the body pointer takes 8 bytes:
 * every field before it keeps its offset, the pointer is aligned to 8 bytes
 * and the fields after it move (request: pointer at 3032, end mark at 3040,
 * 3048 bytes in all; response: pointer at 2616 instead of 2612, end mark at
 * 2624, 2632 bytes). The program and the library share this header, so both
 * see the same layout; the static assertions below hold it.
 *
 * A string field holds at most its size less one characters and its NUL. The
 * library never cuts a string to fit: a request whose path or header does not
 * fit its field, or that has more than QUORHTTP_MAX_HEADERS headers, is
 * refused (414 or 431) instead of being handed on shortened, and an answer
 * received by a sender that does not fit ends its exchange with
 * QUORHTTP_ERROR_RESPONSE.
 *
 * Bodies. Every body pointer comes from QuorHTTP_GetMem and goes back with
 * QuorHTTP_FreeMem. A body the library hands out (a request body to a handler,
 * an answer body to a completion) is followed by a NUL that its length does
 * not count, may be changed in place, and is freed by the library when the
 * callback returns, unless the callback took it by setting the record's body
 * to NULL (it then frees it itself). A body handed to the library (a
 * handler's answer, the body of an accepted QuorHTTP_SendBuffer) is the
 * library's from then on.
 *
 * Limits of the server. A request body over the body limit (1 MiB unless
 * QuorHTTP_SetServerLimits says otherwise) is answered 413 and reaches no
 * handler. A request whose head and body do not arrive within the request
 * time-out is dropped, so a slow client cannot hold a handler thread; an idle
 * kept-alive connection is closed after the idle time-out. A malformed request
 * is answered 400, a method other than GET or POST 405, a path without a
 * handler 404. Connections beyond the maximum given to QuorHTTP_StartEx are
 * answered 503 and closed at once.
 *
 * The body cipher is XChaCha20 with a key derived from the key text and a
 * nonce derived from the key and the body's length (see the README). It works
 * in place and keeps the length; it hides a body but does not authenticate
 * it, and two bodies of the same length under the same key share a key
 * stream. */
#ifndef QUORVIN_QUORHTTP_H
#define QUORVIN_QUORHTTP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QUORHTTP_LAYOUT_ASSERT(condition, why) static_assert(condition, why)
extern "C" {
#else
#define QUORHTTP_LAYOUT_ASSERT(condition, why) _Static_assert(condition, why)
#endif

#define QUORHTTP_MAX_HEADERS 10
#define QUORHTTP_PATH_SIZE 255
#define QUORHTTP_HOST_SIZE 101
#define QUORHTTP_HEADER_VALUE_SIZE 255
#define QUORHTTP_STATUS_TEXT_SIZE 44

/* Request methods. */
#define QUORHTTP_METHOD_GET 2
#define QUORHTTP_METHOD_POST 4

/* Header kinds. A header of kind LINE holds a whole header line,
 * "Name: value"; the other kinds hold the value of the header they name. A
 * header the library receives is filed under the kind of its name, or as a
 * LINE. */
#define QUORHTTP_HEADER_LINE 0
#define QUORHTTP_HEADER_CONNECTION 2   /* Connection, e.g. "Keep-Alive" */
#define QUORHTTP_HEADER_CACHE 4        /* Cache-Control, e.g. "no-cache" */
#define QUORHTTP_HEADER_CONTENT_TYPE 8 /* Content-Type */

/* What a handler returns: keep the connection for the client's next request,
 * or close it once the answer is out. */
#define QUORHTTP_KEEP_CONNECTION 1
#define QUORHTTP_CLOSE_CONNECTION 2

/* Error code of a completion. */
#define QUORHTTP_COMPLETED 0        /* an answer arrived, whatever its status */
#define QUORHTTP_ERROR_CONNECT 1    /* no connection: refused, unreachable, unknown name, time-out */
#define QUORHTTP_ERROR_TRANSFER 2   /* connection lost, no answer in time, or an answer that is not HTTP */
#define QUORHTTP_ERROR_RESPONSE 3   /* the answer does not fit the response record or the body limit */
#define QUORHTTP_ERROR_CLOSED 4     /* the sender was closed before the exchange ended */

/* Events reported to the server's error callback. */
#define QUORHTTP_EVENT_TOO_MANY_CONNECTIONS 1 /* answered 503, closed */
#define QUORHTTP_EVENT_REFUSED_REQUEST 2      /* answered with the status given (400, 405, 413, 414, 431) */
#define QUORHTTP_EVENT_REQUEST_TIMEOUT 3      /* the request did not arrive in time; dropped */
#define QUORHTTP_EVENT_BAD_ANSWER 4           /* a handler's answer could not be sent as it was; 500 went out */
#define QUORHTTP_EVENT_ACCEPT_FAILED 5        /* the system refused a new connection (system error given) */

typedef struct QuorHTTPHeader {
    uint8_t kind;
    char value[QUORHTTP_HEADER_VALUE_SIZE];
} QuorHTTPHeader;

typedef struct QuorHTTPRequest {
    uint8_t method;               /* QUORHTTP_METHOD_GET or QUORHTTP_METHOD_POST */
    uint8_t unused1;
    uint8_t reserved;             /* 0 */
    uint8_t unused3;
    /* Server: the request target as the client sent it, path and query, not
     * decoded. Sender: the path (and query) to ask for. */
    char path[QUORHTTP_PATH_SIZE];
    /* Server: the client's address. Sender: the server's address or name,
     * optionally with ":port" ("[address]:port" for IPv6); port 80 without. */
    char host[QUORHTTP_HOST_SIZE];
    uint16_t callerValue;         /* callers write 1500 in sender requests; not read */
    uint8_t unused362[104];
    QuorHTTPHeader headers[QUORHTTP_MAX_HEADERS];
    uint8_t headerCount;
    uint8_t unused3027;
    int32_t bodyLength;
    char* body;
    int32_t endMark;              /* -1 */
} QuorHTTPRequest;

typedef struct QuorHTTPResponse {
    int16_t status;               /* 0 from a handler: no answer, 500 goes out */
    char statusText[QUORHTTP_STATUS_TEXT_SIZE]; /* empty: the standard reason phrase */
    QuorHTTPHeader headers[QUORHTTP_MAX_HEADERS];
    uint8_t headerCount;
    uint8_t unused2607;
    int32_t bodyLength;
    char* body;
    int32_t endMark;              /* -1 */
} QuorHTTPResponse;

QUORHTTP_LAYOUT_ASSERT(sizeof(QuorHTTPHeader) == 256, "a header takes 256 bytes");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPRequest, method) == 0, "request layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPRequest, reserved) == 2, "request layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPRequest, path) == 4, "request layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPRequest, host) == 259, "request layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPRequest, callerValue) == 360, "request layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPRequest, headers) == 466, "request layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPRequest, headers[1].value) == 467 + 256, "request layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPRequest, headerCount) == 3026, "request layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPRequest, bodyLength) == 3028, "request layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPRequest, body) == 3032, "request layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPRequest, endMark) == 3032 + sizeof(char*), "request layout");
QUORHTTP_LAYOUT_ASSERT(sizeof(QuorHTTPRequest) == (sizeof(char*) == 8 ? 3048 : 3040), "request size");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPResponse, status) == 0, "response layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPResponse, statusText) == 2, "response layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPResponse, headers) == 46, "response layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPResponse, headers[1].value) == 47 + 256, "response layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPResponse, headerCount) == 2606, "response layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPResponse, bodyLength) == 2608, "response layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPResponse, body) == (sizeof(char*) == 8 ? 2616 : 2612), "response layout");
QUORHTTP_LAYOUT_ASSERT(offsetof(QuorHTTPResponse, endMark) == offsetof(QuorHTTPResponse, body) + sizeof(char*),
                       "response layout");
QUORHTTP_LAYOUT_ASSERT(sizeof(QuorHTTPResponse) == (sizeof(char*) == 8 ? 2632 : 2620), "response size");

/* Limits of the server started next. A field of 0 keeps its default. */
typedef struct QuorHTTPServerLimits {
    int32_t bodyBytes;      /* largest request body; 1 MiB */
    int32_t requestMs;      /* a request's head and body must arrive within this; 10,000 */
    int32_t idleMs;         /* an idle connection is closed after this; 5,000 */
    int32_t writeMs;        /* an answer that cannot be written in this is dropped; 10,000 */
    int32_t handlerThreads; /* most threads serving connections, started as connections need them; the maximum of connections, at most 32 */
} QuorHTTPServerLimits;

typedef struct QuorHTTPSender QuorHTTPSender;
typedef struct QuorHTTPKey QuorHTTPKey;

/* A new connection from remoteAddress; -1 takes it, any other value closes
 * it at once. Runs on the thread that accepts connections. */
typedef int32_t (*QuorHTTPAcceptFn)(const char* remoteAddress, uint16_t remotePort, uint16_t localPort);
/* One QUORHTTP_EVENT_ with the HTTP status sent (0 when none) and, for
 * QUORHTTP_EVENT_ACCEPT_FAILED, the system's error number (else 0). */
typedef void (*QuorHTTPErrorFn)(int32_t event, int32_t status, const char* remoteAddress, uint16_t remotePort,
                                int32_t systemError);
/* One request for the handler's path. The response record starts empty
 * (status 0, no headers, no body, end mark -1); the handler fills it.
 * reserved and reserved2 are NULL. Returns QUORHTTP_KEEP_CONNECTION or
 * QUORHTTP_CLOSE_CONNECTION (any other value closes). An answer that cannot be
 * sent as it stands (status outside 200..599, a text or header with control
 * characters, an unknown header kind, a body length without a body) goes out
 * as 500 and the connection is closed. */
typedef int32_t (*QuorHTTPHandlerFn)(void* reserved, QuorHTTPRequest* request, QuorHTTPResponse* response,
                                     void* reserved2);
/* The end of one exchange of a sender: error is QUORHTTP_COMPLETED when an
 * answer arrived (the record then holds it), a QUORHTTP_ERROR_ otherwise (the
 * record is then empty). reserved is NULL; context is the caller's, as given
 * to QuorHTTP_SendBuffer. */
typedef void (*QuorHTTPCompletionFn)(QuorHTTPSender* sender, QuorHTTPResponse* response, uint8_t error,
                                     void* reserved, void* context);

typedef int32_t (*QuorHTTPStartExFn)(uint16_t port, uint16_t maxConnections, QuorHTTPAcceptFn accept,
                                     QuorHTTPErrorFn error, const char* bindAddresses);
typedef int32_t (*QuorHTTPSetHandlerFn)(const char* path, QuorHTTPHandlerFn handler);
typedef void (*QuorHTTPStopFn)(void);
typedef QuorHTTPSender* (*QuorHTTPCreateSenderFn)(int32_t connectSeconds, int32_t transferSeconds,
                                                  QuorHTTPCompletionFn completion);
typedef void (*QuorHTTPCloseSenderFn)(QuorHTTPSender* sender);
typedef void (*QuorHTTPInitRequestFn)(QuorHTTPRequest* request);
typedef int32_t (*QuorHTTPSendBufferFn)(QuorHTTPRequest* request, int32_t reserved, int32_t reserved2,
                                        QuorHTTPSender* sender, void* context);
typedef int32_t (*QuorHTTPWaitFn)(QuorHTTPSender* sender, int32_t seconds);
typedef void* (*QuorHTTPGetMemFn)(int32_t size);
typedef void (*QuorHTTPFreeMemFn)(void* memory);
typedef QuorHTTPKey* (*QuorHTTPCreateKeyFn)(const uint8_t* keyText, int32_t length);
typedef int32_t (*QuorHTTPCryptBufferFn)(void* buffer, int32_t length, int32_t decipher, int32_t reserved,
                                         const QuorHTTPKey* key);
typedef void (*QuorHTTPFreeKeyFn)(QuorHTTPKey* key);
typedef int32_t (*QuorHTTPSetServerLimitsFn)(const QuorHTTPServerLimits* limits);
typedef uint16_t (*QuorHTTPServerPortFn)(void);

#ifndef QUORVIN_NO_PROTOTYPES

/* Starts the server on port (0: any free port, see QuorHTTP_ServerPort) at
 * each numeric address of bindAddresses, separated by commas or blanks; NULL
 * or empty listens on 127.0.0.1 only. At most maxConnections connections are
 * served at once (0 is refused). accept and error may be NULL. Non-zero:
 * listening on every address named; 0: nothing listens (already started,
 * an address that cannot be bound). */
int32_t QuorHTTP_StartEx(uint16_t port, uint16_t maxConnections, QuorHTTPAcceptFn accept, QuorHTTPErrorFn error,
                         const char* bindAddresses);
/* Every GET and POST whose decoded path (without query) equals path goes to
 * handler, replacing any handler the path had. Non-zero when set; 0 when the
 * server is not running, path does not begin with "/" or handler is NULL. */
int32_t QuorHTTP_SetHandler(const char* path, QuorHTTPHandlerFn handler);
/* Stops listening, lets the handlers running finish, closes every connection
 * and forgets the handlers. Not from a handler. */
void QuorHTTP_Stop(void);
/* The port the server listens on, 0 when it is not running. */
uint16_t QuorHTTP_ServerPort(void);
/* Limits of the servers started from now on; NULL restores the defaults.
 * 0 when a field is negative. */
int32_t QuorHTTP_SetServerLimits(const QuorHTTPServerLimits* limits);

/* A sender: its exchanges run one after the other on a thread of its own,
 * each on a connection of its own, and end with one call of completion (which
 * may be NULL). A time-out of 0 or less is 30 seconds. NULL when no thread
 * can be had. */
QuorHTTPSender* QuorHTTP_CreateSender(int32_t connectSeconds, int32_t transferSeconds,
                                      QuorHTTPCompletionFn completion);
/* Cuts the running exchange short, ends those still waiting with
 * QUORHTTP_ERROR_CLOSED, and frees the sender once every completion has
 * returned; no callback comes after it returns. From the sender's own
 * completion it only marks the sender, which is freed when that completion
 * returns. */
void QuorHTTP_CloseSender(QuorHTTPSender* sender);
/* Empties a request record: every field 0, the end mark -1. */
void QuorHTTP_InitRequest(QuorHTTPRequest* request);
/* Queues the request (the record is copied; reserved and reserved2 are not
 * read: callers pass -1 and 0). Non-zero: accepted, the body is the library's
 * (the record's body is set to NULL) and completion runs exactly once. 0: refused (no sender, sender closing, a
 * method other than GET or POST, a field without its NUL, an empty host, an
 * unknown header kind, a body length without a body); the body stays the
 * caller's and no completion runs. */
int32_t QuorHTTP_SendBuffer(QuorHTTPRequest* request, int32_t reserved, int32_t reserved2, QuorHTTPSender* sender,
                            void* context);
/* Waits until every exchange accepted so far has completed (non-zero) or the
 * seconds have passed (0). From the sender's own completion it does not wait. */
int32_t QuorHTTP_Wait(QuorHTTPSender* sender, int32_t seconds);

/* size bytes for a body (a valid pointer for 0); NULL when size is negative
 * or memory runs out. */
void* QuorHTTP_GetMem(int32_t size);
void QuorHTTP_FreeMem(void* memory);

/* A cipher key made from the key text; NULL when the text is empty. */
QuorHTTPKey* QuorHTTP_CreateKey(const uint8_t* keyText, int32_t length);
/* Enciphers (decipher 0) or deciphers (decipher 1) length bytes of buffer in
 * place. Non-zero when done; 0 when the key or buffer is missing, the length
 * is negative or decipher is neither 0 nor 1. */
int32_t QuorHTTP_CryptBuffer(void* buffer, int32_t length, int32_t decipher, int32_t reserved,
                             const QuorHTTPKey* key);
void QuorHTTP_FreeKey(QuorHTTPKey* key);

#endif /* QUORVIN_NO_PROTOTYPES */

#ifdef __cplusplus
}
#endif

#endif
