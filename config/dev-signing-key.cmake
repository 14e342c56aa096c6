# Public half of the development signing key (tests/support/keys/ed448-test.pem).
set(ZM_DEV_SIGNING_PUBLIC_KEY "MEMwBQYDK2VxAzoAwWLOXRM+ahTTAttf8RsFmfQSGdfwaSNUmRjLpnLiikSWP0EzbQKGZgoUE8KJbT5xFjdgBw0+pSMA")
