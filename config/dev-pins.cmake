# Pins of the development launcher API leaf (tests/support/pki/leaf-pinned.pem);
# regenerated together with the test PKI.
set(ZM_DEV_CERT_PIN "9c9e0337a3bb919638d231cb1a5946655bd8043843398fe1c99cedc42c18391d")
set(ZM_DEV_KEY_PINS
    "2cde9d9c092ba0f86305c37b2ac0e89af8da9f9b886839488504083629d24388"
    "03b5a209e50ee4eddf69c96fcb0e90fe2c8d4e3dfea211d5696f4c8d3151c8e8"
    "af41fd48926700322a6e8b4c1ea42b53df3dda085726f1da85355e615a3ab5ad")
